/*
 * Gives a table view the common look and behaviour in one call: selection, scrolling, row height,
 * header and theme colours. It switches header clicks off, and CTableSorting's constructor
 * switches them on again, so a table that sorts needs apply() to run before that constructor.
 */
#include "kit/CTableViewSetup.h"

#include "kit/CTheme.h"

#include <QHeaderView>
#include <QTableView>

namespace UW {

void CTableViewSetup::apply(QTableView* view, bool simple, int rowHeight, int minColumnWidth)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setCornerButtonEnabled(false);
    // The view must not sort by itself; CTableSorting sorts through its proxy instead.
    view->setSortingEnabled(false);
    // Rows are told apart by stripes in a simple table and by grid lines in the others.
    view->setShowGrid(!simple);
    view->setAlternatingRowColors(simple);

    // Fixed row height: no per-row measuring, ever.
    QHeaderView* vh = view->verticalHeader();
    // Only ever lowers the minimum, so it cannot stand above the row height: 24 with rows of 20
    // becomes 20, with rows of 30 it stays 24.
    vh->setMinimumSectionSize(qMin(vh->minimumSectionSize(), rowHeight));
    vh->setDefaultSectionSize(rowHeight);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->hide();

    QHeaderView* hh = view->horizontalHeader();
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setStretchLastSection(false);
    hh->setHighlightSections(false);
    hh->setSectionsClickable(false);
    hh->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hh->setMinimumSectionSize(minColumnWidth);
    // hp is a copy, so the colours take effect only through setPalette() below.
    QPalette hp = hh->palette();
    hp.setColor(QPalette::Button, CTheme::color(QStringLiteral("clr_table_header_bg")));
    hp.setColor(QPalette::ButtonText, CTheme::color(QStringLiteral("clr_text_default")));
    hh->setPalette(hp);

    QPalette vp = view->palette();
    vp.setColor(QPalette::Text, CTheme::color(QStringLiteral("clr_text_default")));
    vp.setColor(QPalette::Highlight, CTheme::color(QStringLiteral("clr_table_selected_bg")));
    // Same colour as unselected text, so selecting a row changes its background alone.
    vp.setColor(QPalette::HighlightedText, CTheme::color(QStringLiteral("clr_text_default")));
    view->setPalette(vp);
}

} // namespace UW
