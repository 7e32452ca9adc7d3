#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Both whitelists as an administrator exports, edits and imports them: CSV as the tables export
// (one row an entry, the kind in the first column) or typed JSON. Scope is shown, never stored:
// an entry without users is for all users.
class CWhitelistFile
{
public:
    enum EKind { Network, Module };

    struct User
    {
        QString id;   // empty when the file names the user only
        QString name; // empty when the file gives the id only
    };

    struct Entry
    {
        EKind kind = Network;
        QString name;
        QString address; // network entries
        QString port;
        QString md5;     // module entries
        QString scope;   // "全局" or "自定义" as written; empty when the file leaves it out
        std::vector<User> users;
        QString remark;
        int line = 0; // where the entry is in the file (1-based row or array position)
    };

    std::vector<Entry> entries;
    // The lists the file holds: a replace import replaces only these. JSON: the keys present;
    // CSV: the kinds of its rows.
    bool hasNetwork = false;
    bool hasModules = false;

    static QString kindName(EKind kind);
    static QString scopeText(const std::vector<User>& users);

    QByteArray toCsv() const;
    QByteArray toJson() const;
    // By the file name: ".json" is JSON, anything else CSV.
    QByteArray encode(const QString& fileName) const;

    // false with errorText (the row or position named) when the text is no such file.
    bool parse(const QByteArray& data, const QString& fileName, QString* errorText);
    bool parseCsv(const QByteArray& data, QString* errorText);
    bool parseJson(const QByteArray& data, QString* errorText);

    bool read(const QString& path, QString* errorText);
    bool write(const QString& path, QString* errorText) const;

    static bool isJsonName(const QString& fileName);
};
