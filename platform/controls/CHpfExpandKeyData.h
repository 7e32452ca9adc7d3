#pragma once

#include "controls/CHpfData.h"
#include "records/TradeTypes.h"

#include <QMap>

namespace KDS {

// The row of one record of a data type; its key is the record's key.
class ITSM_PLATFORM_EXPORT CHpfExpandKeyData : public CHpfData
{
public:
    CHpfExpandKeyData(rkservice::EVoTraderType traderType, const rkservice::IDataPtr& record,
                      const QMap<int, int>& fieldColumns, int dataType);
    ~CHpfExpandKeyData() override;

    // Taken from the record when asked, so a row keeps no copy of it.
    QString key() const override;
    std::string keyBytes() const override;
    const rkservice::IDataPtr& record() const override { return m_record; }
    bool hasFields() const override { return m_bHasFields; }
    int dataType() const { return m_nDataType; }
    rkservice::EVoTraderType traderType() const { return m_traderType; }

private:
    rkservice::IDataPtr m_record;
    int m_nDataType;
    rkservice::EVoTraderType m_traderType;
    bool m_bHasFields;
};

} // namespace KDS
