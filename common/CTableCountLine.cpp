/*
 * Keeps a line of text in step with a table's row count. Changes in the model only schedule a
 * refresh, while a change of filter refreshes at once; both read the row count anew. Whether a
 * filter stands, and over how many entries, is what the owner last said, not something read from
 * the table.
 */
#include "common/CTableCountLine.h"

#include "kit/CStandardTable.h"

#include <QAbstractItemModel>

namespace KDS {

CTableCountLine::CTableCountLine(UW::CStandardTable* table, QWidget* parent)
    : UW::CSimpleTextWidget(false, 0, QString(), parent), m_pTable(table)
{
    setObjectName(QStringLiteral("tableCountLine"));
    setFixedHeight(kHeight);
    setColorKey(QStringLiteral("clr_lineedit_empty_hint"));
    // Rows reach the view once per turn of the event loop; so does the count.
    auto later = [this]() { m_refreshCall.schedule(); };
    QAbstractItemModel* model = table->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, later);
    connect(model, &QAbstractItemModel::modelReset, this, later);
    // Counts rows the table already holds, for which no signal will come.
    refresh();
}

CTableCountLine::~CTableCountLine() = default;

void CTableCountLine::setFilter(bool standing, int total)
{
    m_bFiltered = standing;
    m_nTotal = total;
    refresh();
}

void CTableCountLine::refresh()
{
    // A direct call makes a scheduled one redundant.
    m_refreshCall.cancel();
    const int shown = m_pTable->rowCount();
    QString text;
    // The total matters only while a filter matches something: 3 rows of 10 show both numbers.
    if (!m_bFiltered)
        text = QStringLiteral("共 %1 条").arg(shown);
    else if (shown == 0)
        text = QStringLiteral("无匹配项");
    else
        text = QStringLiteral("筛选出 %1 / %2 条").arg(shown).arg(m_nTotal);
    if (text != this->text())
        setText(text);
}

} // namespace KDS
