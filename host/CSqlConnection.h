#pragma once

#include <QSqlDatabase>
#include <QString>

// One SQLite connection of its own, usable only on the thread that opened it (Qt's rule).
// Foreign keys are on; a writer blocked by another connection waits busyTimeoutMs, then fails.
class CSqlConnection
{
public:
    enum EMode { ReadWrite, ReadOnly };

    CSqlConnection(const QString& path, EMode mode = ReadWrite, int busyTimeoutMs = 2000);
    ~CSqlConnection();

    CSqlConnection(const CSqlConnection&) = delete;
    CSqlConnection& operator=(const CSqlConnection&) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    // Why opening failed; empty when open.
    QString openError() const { return m_strOpenError; }
    QSqlDatabase& db() { return m_db; }
    const QString& path() const { return m_strPath; }

private:
    QString m_strName;
    QString m_strPath;
    QSqlDatabase m_db;
    QString m_strOpenError;
};
