#pragma once

#include "kit/CEventWidgetT.h"

#include <QLineEdit>

namespace UW {

// Line edit: Enter raises 100, editing finished raises 102, both with the edit's id.
// The empty hint is drawn in the colour of a theme key.
class ITSM_PLATFORM_EXPORT CLineEdit : public CEventWidgetT<QLineEdit>
{
    Q_OBJECT
public:
    CLineEdit(int id, bool flag, QWidget* parent = nullptr);
    ~CLineEdit() override;

    int id() const { return m_nId; }
    void setEmptyHintText(const QString& text);
    QString emptyHintText() const;
    void setEmptyHintColor(const QString& colorKey);
    QString emptyHintColor() const { return m_strHintColorKey; }

private:
    int m_nId;
    QString m_strHintColorKey;
};

} // namespace UW
