#pragma once

#include "records/DataTypes.h"

#include <QString>
#include <QtTest>

// The right each operation needs and the store's refusal without it: one table for every path
// that checks rights (the client's store, and the server's own checks).
namespace storerights {

inline void addRows()
{
    const int net = rkservice::DATA_TYPE_NETWORK_WHITE;
    const int module = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("message");
    QTest::newRow("network add") << net << 2 << 10672 << QStringLiteral("用户 limited 没有添加网络连接白名单的权限");
    QTest::newRow("network save") << net << 0 << 10674 << QStringLiteral("用户 limited 没有编辑网络连接白名单的权限");
    QTest::newRow("network delete") << net << 3 << 10676 << QStringLiteral("用户 limited 没有删除网络连接白名单的权限");
    QTest::newRow("module add") << module << 2 << 12531 << QStringLiteral("用户 limited 没有添加功能扩展模块白名单的权限");
    QTest::newRow("module save") << module << 0 << 12532 << QStringLiteral("用户 limited 没有编辑功能扩展模块白名单的权限");
    QTest::newRow("module delete") << module << 3 << 12533 << QStringLiteral("用户 limited 没有删除功能扩展模块白名单的权限");
    QTest::newRow("force stop") << module << 7 << 12534 << QStringLiteral("用户 limited 没有强制停止功能扩展模块的权限");
}

} // namespace storerights
