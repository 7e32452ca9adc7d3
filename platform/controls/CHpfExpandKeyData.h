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

    QString key() const override { return m_strKey; }
    const rkservice::IDataPtr& record() const override { return m_record; }
    bool hasFields() const override { return m_bHasFields; }
    int dataType() const { return m_nDataType; }
    rkservice::EVoTraderType traderType() const { return m_traderType; }

private:
    rkservice::IDataPtr m_record;
    QString m_strKey;
    int m_nDataType;
    rkservice::EVoTraderType m_traderType;
    bool m_bHasFields;
};

} // namespace KDS
