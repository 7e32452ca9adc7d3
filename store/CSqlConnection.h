#pragma once

#include "CDbLocation.h"

#include <QSqlDatabase>
#include <QString>

// One database connection of its own, usable only on the thread that opened it (Qt's rule), to an
// SQLite file or a PostgreSQL database (see CDbLocation). SQLite gets foreign keys on; a writer
// blocked by another connection waits busyTimeoutMs, then fails (PostgreSQL: lock_timeout).
class CSqlConnection
{
public:
    // ReadAsIs: read only, and an SQLite file in WAL mode without -wal and -shm files is read
    // as it is (see isSnapshot()), so that nothing is made beside it.
    enum EMode { ReadWrite, ReadOnly, ReadAsIs };

    CSqlConnection(const CDbLocation& location, EMode mode = ReadWrite, int busyTimeoutMs = 2000);
    // A file path or a connection URI.
    explicit CSqlConnection(const QString& location, EMode mode = ReadWrite, int busyTimeoutMs = 2000);
    ~CSqlConnection();

    CSqlConnection(const CSqlConnection&) = delete;
    CSqlConnection& operator=(const CSqlConnection&) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    // An SQLite file in write-ahead-log mode without -wal and -shm files, read as one nobody
    // changes (read only, and changes others make later are not seen by this connection): in a
    // folder this process cannot write, where SQLite cannot make the shared-memory file a
    // reader needs, or when asked (ReadAsIs).
    bool isSnapshot() const { return m_bSnapshot; }
    // Why opening failed; empty when open.
    QString openError() const { return m_strOpenError; }
    QSqlDatabase& db() { return m_db; }
    const CDbLocation& location() const { return m_location; }
    bool isPostgres() const { return m_location.isPostgres(); }
    const QString& path() const { return m_location.text(); }

private:
    void openFile(EMode mode, int busyTimeoutMs);
    void openServer(EMode mode, int busyTimeoutMs);

    QString m_strName;
    CDbLocation m_location;
    QSqlDatabase m_db;
    QString m_strOpenError;
    bool m_bSnapshot = false;
};
