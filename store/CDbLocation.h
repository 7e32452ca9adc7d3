#pragma once

#include <QString>

// Where a store's database lives: an SQLite file, or a database on a PostgreSQL server named by
// a connection URI (postgresql://user@host:port/dbname?option=value). A password never comes
// from here: libpq takes it from PGPASSWORD or ~/.pgpass, so none ends up in a command line or log.
class CDbLocation
{
public:
    enum EKind { File, Postgres };

    CDbLocation() = default;
    // A text that starts with a scheme ("postgresql:", "postgres:", in any case) is a URI, and
    // must be a whole one; a text that starts with any other scheme ("file:", "sqlite:") is
    // refused, since SQLite would take it as a file name (write "./name" for such a file);
    // anything else is a file path. A one-letter scheme is a Windows drive ("C:\\data").
    static CDbLocation parse(const QString& text);

    bool isValid() const { return m_strError.isEmpty() && !m_strText.isEmpty(); }
    // Why the text is no usable location; empty when valid.
    QString errorText() const { return m_strError; }

    EKind kind() const { return m_eKind; }
    bool isPostgres() const { return m_eKind == Postgres; }
    // The text as given (a URI holds no password, parse() refuses one).
    const QString& text() const { return m_strText; }

    // The file (File only).
    const QString& path() const { return m_strText; }
    // The server's parts (Postgres only); empty host and port 0 leave libpq's defaults.
    const QString& host() const { return m_strHost; }
    int port() const { return m_nPort; }
    const QString& user() const { return m_strUser; }
    const QString& databaseName() const { return m_strDatabase; }
    // Further libpq options from the URI's query, as QPSQL takes them ("key=value;key=value").
    const QString& connectOptions() const { return m_strOptions; }

    // The text with any password of a URI in it replaced (any scheme, in any case), for messages.
    static QString redacted(const QString& text);

    // Two locations name the same database (files by absolute path).
    bool sameDatabase(const CDbLocation& other) const;

private:
    EKind m_eKind = File;
    QString m_strText;
    QString m_strError;
    QString m_strHost;
    int m_nPort = 0;
    QString m_strUser;
    QString m_strDatabase;
    QString m_strOptions;
};
