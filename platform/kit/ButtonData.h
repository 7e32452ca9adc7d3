#pragma once

#include <QString>

namespace UW {

// One painted row button.
struct ButtonData
{
    ButtonData() = default;
    ButtonData(int id, const QString& text, int type) : m_nId(id), m_strText(text), m_nType(type) {}

    int m_nId = 0;
    QString m_strText;
    int m_nType = 0;
};

} // namespace UW
