#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <set>

class IStoreDialect;

// A prepared store database for one test: a file in a fresh folder, or a fresh database on the
// process's PostgreSQL test server when ITSM_TEST_BACKEND=postgresql (so one suite runs on both).
class CTestDatabase
{
public:
    enum EBackend { Sqlite, Postgres };

    // With emptyWhitelists the demo endpoints and modules are removed, so a test starts from rows of its own.
    explicit CTestDatabase(bool emptyWhitelists = true, EBackend backend = defaultBackend());
    // A database of an older schema version, without demo data, as that version's program made it.
    CTestDatabase(int version, EBackend backend);

    // The backend the environment asks for.
    static EBackend defaultBackend();

    // The file path or connection URI, as the store and the tools take it.
    QString path() const { return m_strPath; }
    EBackend backend() const { return m_eBackend; }
    // The engine's statements (a test holding the write lock, say).
    const IStoreDialect& dialect() const;
    QString dir() const { return m_dir.path(); }
    bool isValid() const { return m_bValid; }

    // Runs one statement on a connection of its own; false (with a warning) on failure.
    bool exec(const QString& sql, const QVariantList& values = {}) const;
    // The first column of the first row, or an invalid value.
    QVariant value(const QString& sql, const QVariantList& values = {}) const;
    // A user of kind 91 holding exactly these rights.
    void addUser(const QString& name, const std::set<int>& rights) const;

private:
    void make(EBackend backend, int version, bool emptyWhitelists);

    QTemporaryDir m_dir;
    QString m_strPath;
    EBackend m_eBackend;
    bool m_bValid = false;
};
