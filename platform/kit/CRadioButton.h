#pragma once

#include "kit/CEventWidgetT.h"

#include <QRadioButton>

namespace UW {

// Radio button: being chosen by the user raises 93 with its id (setChecked raises nothing).
// Radio buttons with the same parent are exclusive.
class ITSM_PLATFORM_EXPORT CRadioButton : public CEventWidgetT<QRadioButton>
{
    Q_OBJECT
public:
    CRadioButton(int id, const QString& text, QWidget* parent = nullptr);
    ~CRadioButton() override;

    int id() const { return m_nId; }

protected:
    void nextCheckState() override;

private:
    int m_nId;
    bool m_bBecameChecked = false; // set by the click that checks the button
};

} // namespace UW
