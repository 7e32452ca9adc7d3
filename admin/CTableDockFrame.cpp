/*
 * Assembles a dock's content in steps, each leaving widgets that the next one builds on. The
 * constructor makes an empty bar and its row; the caller fills the row, then endBar() closes it
 * and puts the bar into the vertical box, addTable() makes the table, and finish() places the
 * table and its count line below and hands everything to the dock. Calling finish() before
 * endBar() would put the table above the bar. The widgets have Qt parents, so the frame itself can
 * be a local variable.
 */
#include "CTableDockFrame.h"

#include "common/CTableCountLine.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

CTableDockFrame::CTableDockFrame(QDockWidget* dock, const QString& objectName) : m_pDock(dock)
{
    dock->setObjectName(objectName);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_pContent = new QWidget(dock);
    m_pBox = new QVBoxLayout(m_pContent);
    m_pBox->setContentsMargins(0, 0, 0, 0);
    m_pBox->setSpacing(0);
    m_pBar = new QWidget(m_pContent);
    m_pBar->setFixedHeight(36);
    m_pRow = new QHBoxLayout(m_pBar);
    m_pRow->setContentsMargins(3, 5, 3, 5);
    m_pRow->setSpacing(6);
}

UW::CSmallNormalButton* CTableDockFrame::endBar()
{
    UW::CSmallNormalButton* refresh = new UW::CSmallNormalButton(0, true, 1, m_pBar);
    refresh->setText(QStringLiteral("立即刷新"));
    refresh->setFixedSize(70, 26);
    m_pRow->addWidget(refresh);
    m_pRow->addStretch(1);
    m_pBox->addWidget(m_pBar);
    return refresh;
}

UW::CStandardTable* CTableDockFrame::addTable(const QStringList& headers, const QString& name)
{
    UW::CStandardTable* table = new UW::CStandardTable(0, m_pContent, 0x1ff);
    table->setColumnCount(headers.size());
    for (int c = 0; c < headers.size(); ++c)
        table->setColumnHeader(c, headers[c]);
    UW::CTableActions::of(table->view())->setTableName(name);
    return table;
}

KDS::CTableCountLine* CTableDockFrame::finish(UW::CStandardTable* table)
{
    m_pBox->addWidget(table, 1);
    KDS::CTableCountLine* count = new KDS::CTableCountLine(table, m_pContent);
    m_pBox->addWidget(count);
    QScrollArea* scroll = new QScrollArea(m_pDock);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content grows with the dock; below its minimum width the scroll area keeps that width
    // and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_pContent);
    m_pDock->setWidget(scroll);
    return count;
}
