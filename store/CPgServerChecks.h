#pragma once

#include <QString>
#include <QStringList>

// What a PostgreSQL server checks itself, so that a client writing SQL of its own gets no further
// than the store lets him: the rights of the ITSM user his login is mapped to (store_logins), a
// fresh revision on every change of an entry, no change without its entry in the trail, the rules
// of a terminal's run, and reads by rights (row-level security). Sessions with the rights of the
// tables' owner (the owner's members, superusers) are not checked: they could switch the checks
// off anyway. Logins get their grants from CStoreRoles.
class CPgServerChecks
{
public:
    // The statements that add the checks, for a database whose tables are in `schema` (quoted).
    static QStringList statements(const QString& schema);
    // The same login functions with their plans kept for the connection (an upgrade of the above).
    static QStringList plannedFunctions(const QString& schema);

    // The tables a signed-in administrator reads, and those of them he writes (rows of an entry).
    static const QStringList& readTables();
    static const QStringList& entryTables();
    // The tables a terminal reads.
    static const QStringList& terminalReadTables();
    // The functions logins may call (the read policies call them as the reader).
    static const QStringList& loginFunctions();
};
