#pragma once

#include <QString>

// The database roles of a store on a PostgreSQL server, made by a role that may create roles and
// owns the tables (the owner of a database of one owning role, or a member of the owner role):
//   DB_owner    owns the tables and functions; nobody logs in as it
//   DB_admin    what every administrator's login may do: read, and write the whitelists, checked
//               by the server (CPgServerChecks)
//   DB_terminal what a terminal's login may do: record and end runs
// DB is the database's name. Logins are roles of their own, members of one of the last two, with
// whatever password or authentication the server's administrator gives them (none from here).
class CStoreRoles
{
public:
    // Makes the three roles where missing, hands the tables and functions to DB_owner, gives the
    // caller membership of it, and the grants; may run again. Prepares (upgrades) the store first.
    static bool secure(const QString& uri, QString* errorText);
    // A login `role` for the ITSM user `userName` (made when missing, else given the membership).
    static bool addLogin(const QString& uri, const QString& role, const QString& userName, QString* errorText);
    // A login `role` for terminals.
    static bool addTerminalLogin(const QString& uri, const QString& role, QString* errorText);
    // Takes the login's place in the store away and drops the role (kept when the server refuses,
    // as for a role that owns things elsewhere; then *kept is set).
    static bool dropLogin(const QString& uri, const QString& role, bool* kept, QString* errorText);

    // Who the server says the connection is: its login, the ITSM user of that login (empty when
    // none), and whether it has the owner's rights (then it names no user of its own).
    static bool sessionUser(const QString& uri, QString* login, QString* userName, bool* owner, QString* errorText);
    // The user to sign in as: on a server the login's own (`asked` must match when the command
    // line named one), or `asked` for the owner's rights; on a file `asked`.
    static bool signInName(const QString& uri, const QString& asked, bool askedExplicitly, QString* userName,
                           QString* errorText);

    // The group role names of a database.
    static QString ownerRole(const QString& database) { return database + QStringLiteral("_owner"); }
    static QString adminRole(const QString& database) { return database + QStringLiteral("_admin"); }
    static QString terminalRole(const QString& database) { return database + QStringLiteral("_terminal"); }

private:
    static bool addMember(const QString& uri, const QString& role, const QString& group, const QString& userName,
                          QString* errorText);
};
