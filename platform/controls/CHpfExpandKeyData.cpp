/*
 * Presents one record as a table row. The key is fetched from the record on each call, while the
 * check that the record fits the data type's fields is made once, in the constructor.
 */
#include "controls/CHpfExpandKeyData.h"

#include "records/CRecordFields.h"

namespace KDS {

CHpfExpandKeyData::CHpfExpandKeyData(rkservice::EVoTraderType traderType, const rkservice::IDataPtr& record,
                                     const QMap<int, int>& fieldColumns, int dataType)
    : m_record(record), m_nDataType(dataType), m_traderType(traderType), m_bHasFields(false)
{
    // The cells are read from the record when drawn, through the table's own field map.
    Q_UNUSED(fieldColumns)
    if (!record)
        return;
    const std::vector<rkservice::CFieldDesc>* fields = rkservice::CRecordFields::of(dataType);
    // Only the first field description is asked whether the record fits, and it answers for the
    // whole list. A null record, or a null or empty list, leaves the flag false.
    m_bHasFields = fields && !fields->empty() && fields->front().is(*record);
}

CHpfExpandKeyData::~CHpfExpandKeyData() = default;

QString CHpfExpandKeyData::key() const
{
    return m_record ? QString::fromStdString(m_record->getKey()) : QString();
}

std::string CHpfExpandKeyData::keyBytes() const
{
    return m_record ? m_record->getKey() : std::string();
}

} // namespace KDS
