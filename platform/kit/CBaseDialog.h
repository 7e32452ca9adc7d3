#pragma once

#include "kit/CEventWidgetT.h"
#include "kit/CUiResourceChangeHandler.h"

#include <QDialog>

namespace UW {

// Kit dialog: a click of button id 102 or 103 (the frame's close buttons) ends the dialog.
class ITSM_PLATFORM_EXPORT CBaseDialog : public CEventWidgetT<QDialog>, public CUiResourceChangeHandler
{
    Q_OBJECT
public:
    explicit CBaseDialog(QWidget* parent = nullptr);
    ~CBaseDialog() override;

    bool handleEvent(int event, int id, int sub, QString text, void* data) override;
};

} // namespace UW
