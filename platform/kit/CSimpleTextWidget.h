#pragma once

#include "kit/CBaseWidget.h"

namespace UW {

// A one-line label. Style selects the font weight and size of the kit's label styles.
class ITSM_PLATFORM_EXPORT CSimpleTextWidget : public CBaseWidget
{
    Q_OBJECT
public:
    CSimpleTextWidget(bool flag, int style, const QString& text, QWidget* parent = nullptr);
    // A label of the normal style.
    explicit CSimpleTextWidget(const QString& text, QWidget* parent = nullptr);
    ~CSimpleTextWidget() override;

    // Shows at most maxChars characters of text.
    void setText(const QString& text, int maxChars = 100000);
    QString text() const { return m_strText; }
    void setColorKey(const QString& key);
    QString colorKey() const { return m_strColorKey; }
    int style() const { return m_nStyle; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nStyle;
    QString m_strText;
    QString m_strColorKey;
};

} // namespace UW
