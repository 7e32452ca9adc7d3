#pragma once

#include "kit/CCustomDialog.h"

namespace UW {

// The framed modal dialog panels derive from; exec() returns 1 after accept().
class ITSM_PLATFORM_EXPORT CCommonDialog : public CCustomDialog
{
    Q_OBJECT
public:
    explicit CCommonDialog(QWidget* parent = nullptr);
    ~CCommonDialog() override;
};

} // namespace UW
