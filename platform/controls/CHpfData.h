#pragma once

#include "PlatformExport.h"
#include "records/IData.h"

#include <QString>

namespace KDS {

// One row of a data table: a record and the key the row is known by.
class ITSM_PLATFORM_EXPORT CHpfData
{
public:
    virtual ~CHpfData();

    // Rows of the same key replace each other; delegates address the row by it.
    virtual QString key() const = 0;
    // The key as the record has it (UTF-8): what the table indexes rows by.
    virtual std::string keyBytes() const { return key().toStdString(); }
    // The record shown; its fields are read when a cell is drawn.
    virtual const rkservice::IDataPtr& record() const = 0;
    // Whether the record is of the table's record type, so that its fields can be read.
    virtual bool hasFields() const = 0;
};

} // namespace KDS
