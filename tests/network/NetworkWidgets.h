#pragma once

#include "kit/CLineEdit.h"
#include "kit/CRadioButton.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"

#include <QWidget>
#include <QtTest>

// Finds the kit widgets of a panel or dialog by their widget id. Only widgets of root's own
// window count: the panel's entry dialog reuses the panel's ids.
namespace netui {

template <class T>
T* byId(QWidget* root, int id)
{
    for (T* w : root->findChildren<T*>())
        if (w->id() == id && w->window() == root->window())
            return w;
    return nullptr;
}

inline UW::CLineEdit* edit(QWidget* root, int id) { return byId<UW::CLineEdit>(root, id); }
inline UW::CRadioButton* radio(QWidget* root, int id) { return byId<UW::CRadioButton>(root, id); }
inline UW::CSmallNormalButton* button(QWidget* root, int id) { return byId<UW::CSmallNormalButton>(root, id); }

// The entry dialog's message line is the one label in the warning colour.
inline UW::CSimpleTextWidget* messageLine(QWidget* dialog)
{
    for (UW::CSimpleTextWidget* w : dialog->findChildren<UW::CSimpleTextWidget*>())
        if (w->colorKey() == QLatin1String("clr_global_rise"))
            return w;
    return nullptr;
}

// Types text key by key, Chinese included (QTest::keyClicks takes only Latin-1 keys).
inline void type(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace netui
