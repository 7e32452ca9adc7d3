/*
 * Stores a tab's title and has the base class stretch its content widget over the page.
 */
#include "kit/CBaseTabPage.h"

namespace UW {

CBaseTabPage::CBaseTabPage(const QString& title, QWidget* content, QWidget* parent)
    : CBaseWidget(parent), m_strTitle(title), m_pContent(content)
{
    setInnerStretchWidget(content, 0, 0, 0, 0);
}

CBaseTabPage::~CBaseTabPage() = default;

} // namespace UW
