/*
 * Wraps a QTabWidget that fills the control and gives each added widget a CBaseTabPage of its own.
 * Tab indices are the QTabWidget's own, so page() and tabText() agree for the same index.
 */
#include "kit/CStandardTabControl.h"

#include "kit/CBaseTabPage.h"

#include <QTabWidget>

namespace UW {

CStandardTabControl::CStandardTabControl(QWidget* parent) : CBaseWidget(parent), m_pTabs(new QTabWidget(this))
{
    m_pTabs->setDocumentMode(true);
    setInnerStretchWidget(m_pTabs, 0, 0, 0, 0);
}

CStandardTabControl::~CStandardTabControl() = default;

CBaseTabPage* CStandardTabControl::addTabWidget(const QString& title, QWidget* widget, TabCustomBtnInfo* info)
{
    Q_UNUSED(info)
    CBaseTabPage* page = new CBaseTabPage(title, widget, m_pTabs);
    m_pTabs->addTab(page, title);
    return page;
}

int CStandardTabControl::count() const
{
    return m_pTabs->count();
}

QString CStandardTabControl::tabText(int index) const
{
    return m_pTabs->tabText(index);
}

CBaseTabPage* CStandardTabControl::page(int index) const
{
    // Null for an index without a tab: QTabWidget::widget() gives null there, and the cast passes
    // it on.
    return qobject_cast<CBaseTabPage*>(m_pTabs->widget(index));
}

int CStandardTabControl::currentIndex() const
{
    return m_pTabs->currentIndex();
}

void CStandardTabControl::setCurrentIndex(int index)
{
    m_pTabs->setCurrentIndex(index);
}

} // namespace UW
