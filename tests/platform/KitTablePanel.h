/*
 * Builds a small table inside a list inside a recording target, for tests of the table kit that
 * need no real panel. The constructor wires the columns and sizes, addRow() fills rows, and show()
 * must come before anything that depends on the window being exposed.
 */
#pragma once

#include "KitTestUtil.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CStandardTable.h"
#include "kit/CWidgetList.h"

#include <QTableView>
#include <QtTest>

// A panel-like setup: target > vertical list > table, with a buttons column 2 and a
// text column 3, like the module panel.
struct Panel
{
    Panel()
    {
        list = new UW::CWidgetList(Qt::Vertical, &target);
        table = new UW::CStandardTable(0, list, 0x1ff);
        table->setColumnCount(5);
        const char* headers[] = {"网络连接名称", "连接地址", "操作", "安全校验结果", "备注"};
        for (int c = 0; c < 5; ++c)
            table->setColumnHeader(c, QString::fromUtf8(headers[c]));
        // The column given to each delegate must match the one it is registered for below.
        buttons = new UW::CBaseTableColumnMultiButtonsDelegate(2, table);
        texts = new UW::CBaseTableColumnSimpleTextDelegate(3, table);
        table->setColumnDelegate(2, buttons);
        table->setColumnDelegate(3, texts);
        list->addStretchWidget(table, 1, UW::ANCHOR_CENTER);
        list->setGeometry(0, 0, 1000, 500);
        target.resize(1000, 500);
    }

    int addRow(const QString& name)
    {
        const int row = table->appendRow();
        const QString key = QString::number(row);
        table->setItemText(row, 0, name, true);
        table->setItemText(row, 1, QStringLiteral("10.0.0.%1:80").arg(row), true);
        table->setItemText(row, 4, QStringLiteral("remark"), true);
        buttons->setItemButtons(key, {UW::ButtonData(8, QStringLiteral("删除"), 1),
                                      UW::ButtonData(9, QStringLiteral("编辑"), 1)});
        buttons->setItemVisible(key, true);
        table->adjustColumnWidth();
        return row;
    }

    void show()
    {
        target.show();
        // On failure QVERIFY returns from this method only: the flush is skipped and the calling
        // test runs on.
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        table->flush();
    }

    // The row is the model's, in the order shown, and the rectangle is in the viewport's
    // coordinates, as mouse events sent there need.
    QRect cell(int row, int column) const
    {
        return table->view()->visualRect(table->model()->index(row, column));
    }

    CRecordingTarget target;
    UW::CWidgetList* list = nullptr;
    UW::CStandardTable* table = nullptr;
    UW::CBaseTableColumnMultiButtonsDelegate* buttons = nullptr;
    UW::CBaseTableColumnSimpleTextDelegate* texts = nullptr;
};
