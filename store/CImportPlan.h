#pragma once

#include "CWhitelistFile.h"

#include <QString>
#include <QStringList>
#include <vector>

// What an import does, entry by entry: worked out by a dry run, and again by the apply in its
// own transaction. The token stands for the revisions the plan was made against.
class CImportPlan
{
public:
    enum EMode { Merge, Replace };
    enum EAction { Add, Change, Remove, Refused, Unchanged };

    struct Field
    {
        QString name; // "地址"
        QString before;
        QString after;
    };

    struct Item
    {
        CWhitelistFile::EKind kind = CWhitelistFile::Network;
        QString name;
        EAction action = Add;
        // The action a refused entry asked for (Add, Change or Remove).
        EAction wanted = Add;
        std::vector<Field> fields; // a change: each field that differs; an add: the new fields
        QString reason;            // a refusal: the store's text
        int line = 0;              // 0 for an entry that only the store holds (a removal)
    };

    EMode mode = Merge;
    std::vector<Item> items; // every entry but the unchanged ones, in file order, removals last
    int unchanged = 0;
    QString token;

    static QString modeName(EMode mode);
    static QString actionName(EAction action);

    int count(EAction action) const;
    bool hasRefusals() const { return count(Refused) > 0; }
    // "添加 3, 修改 1, 删除 0, 拒绝 2, 不变 10"
    QString summary() const;
    // "地址: 10.0.0.1 -> 10.0.0.2; 备注: a -> b"
    static QString fieldsText(const Item& item);
    // The plan as a table: a header, then one tab-separated line an item (action, kind, name,
    // fields, reason), tabs and line breaks inside fields made spaces.
    QStringList lines() const;
};
