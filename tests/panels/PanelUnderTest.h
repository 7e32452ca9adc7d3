/*
 * Runs either of two whitelist panels against a fake service, so one test body can cover both. The
 * constructor sets up rights and users in the environment before it builds and shows the panel.
 * Tests then queue entries, make the panel query them, and read back the rows and the count text.
 * What differs between the panels, such as ids, columns and data type, is chosen from the kind
 * given at construction.
 */
#pragma once

#include "CModalDriver.h"
#include "CTestEnvironment.h"
#include "TestRecords.h"

#include "common/CTableCountLine.h"
#include "kit/CLineEdit.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardTable.h"
#include "module/CStrengthenTradeListPanel.h"
#include "network/CNetworkConnectWhiteListPanel.h"

#include <QtTest>
#include <memory>

// Either whitelist panel against a fresh fake service, with every right; what the extras of the
// two panels share is driven through it.
struct PanelUnderTest
{
    enum Kind { NETWORK, MODULE };

    // With `deleteRight` false the user holds every right of the panel but the delete right.
    explicit PanelUnderTest(Kind k, bool deleteRight = true) : kind(k)
    {
        std::set<int> rights = k == NETWORK ? std::set<int>{10672, 10674, 10676}
                                            : std::set<int>{12531, 12532, 12533, 12534, 12536, 12538};
        if (!deleteRight)
            rights.erase(k == NETWORK ? 10676 : 12533);
        // Rights and users are in place before the panel exists, so whatever it reads of them
        // while being built or shown is already there.
        env.setRights(rights);
        env.centre().setQueryResult(12208, {testrec::user(1001, "zhangsan"), testrec::user(1002, "lisi")});
        if (k == NETWORK)
            panel.reset(new KDS::CNetworkConnectWhiteListPanel());
        else
            panel.reset(new KDS::CStrengthenTradeListPanel());
        panel->resize(1000, 500);
        panel->show();
    }

    // Keys both the entries the fake service returns and the queries and operations that tests
    // look up there.
    int dataType() const { return kind == NETWORK ? 12407 : 12398; }
    int filterId() const { return kind == NETWORK ? 2 : 3; }
    int deleteButton() const { return kind == NETWORK ? 8 : 80; }
    int operationsColumn() const { return 2; }
    int scopeColumn() const { return kind == NETWORK ? 3 : 4; } // "全局" or "自定义"

    // Entries named by `names`; the second is for users 1001, 1002 and 777 (no such user).
    void setEntries(const QStringList& names)
    {
        std::vector<rkservice::IDataPtr> out;
        int i = 0;
        for (const QString& n : names) {
            const std::string name = n.toStdString();
            const std::vector<std::string> users =
                i == 1 ? std::vector<std::string>{"1001", "1002", "777"} : std::vector<std::string>();
            if (kind == NETWORK)
                out.push_back(testrec::network(name, "10.0.0." + std::to_string(i + 1), std::to_string(8000 + i), users));
            else
                out.push_back(testrec::module(name, "0123456789abcdef0123456789abcd" + std::to_string(10 + i), users));
            ++i;
        }
        // This changes only the service's answer; the panel has to query again to show it, which
        // load() brings about with switchSystem().
        env.centre().setQueryResult(dataType(), out);
    }

    void load(const QStringList& names)
    {
        setEntries(names);
        panel->switchSystem(0, QString());
        CTestEnvironment::settle();
    }

    template <class T>
    T* byId(int id) const
    {
        // The search also reaches widgets in dialogs parented to the panel, where ids may repeat,
        // so the window check keeps to the panel's own. The result is null when nothing matches.
        for (T* w : panel->findChildren<T*>())
            if (w->id() == id && w->window() == panel->window())
                return w;
        return nullptr;
    }

    UW::CStandardTable* table() const { return panel->findChild<UW::CStandardTable*>(); }
    UW::CLineEdit* filterEdit() const { return byId<UW::CLineEdit>(filterId()); }
    QString countText() const
    {
        KDS::CTableCountLine* line = panel->findChild<KDS::CTableCountLine*>();
        return line ? line->text() : QStringLiteral("<no count line>");
    }

    void filter(const QString& text)
    {
        UW::CLineEdit* edit = filterEdit();
        // Typed keys add to the text in the box, so it is emptied first. Return applies the filter
        // without waiting for the pause in typing, and an empty text clears it.
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        CTestEnvironment::settle();
    }

    // The names in the order shown.
    QStringList shownNames() const
    {
        UW::CStandardTable* t = table();
        t->flush();
        QStringList out;
        // Model rows follow the order shown, which after a sort differs from the table's own row
        // numbers; table()->tableRow() converts.
        for (int r = 0; r < t->model()->rowCount(); ++r)
            out << t->model()->index(r, 0).data().toString();
        return out;
    }

    Kind kind;
    CTestEnvironment env;
    CModalDriver driver;
    // Declared last so that it is destroyed first, while the environment and the driver still
    // exist.
    std::unique_ptr<KDS::IitsmDockableWidget> panel;
};

// Lets the kind be a column of QTest data and be read with QFETCH.
Q_DECLARE_METATYPE(PanelUnderTest::Kind)
