#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <set>

// A prepared store database in a fresh folder, for one test.
class CTestDatabase
{
public:
    // With emptyWhitelists the demo endpoints and modules are removed, so a test starts from rows of its own.
    explicit CTestDatabase(bool emptyWhitelists = true);

    QString path() const { return m_strPath; }
    QString dir() const { return m_dir.path(); }
    bool isValid() const { return m_bValid; }

    // Runs one statement on a connection of its own; false (with a warning) on failure.
    bool exec(const QString& sql, const QVariantList& values = {}) const;
    // The first column of the first row, or an invalid value.
    QVariant value(const QString& sql, const QVariantList& values = {}) const;
    // A user of kind 91 holding exactly these rights.
    void addUser(const QString& name, const std::set<int>& rights) const;

private:
    QTemporaryDir m_dir;
    QString m_strPath;
    bool m_bValid = false;
};
