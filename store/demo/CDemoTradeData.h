#pragma once

#include <QString>

class QSqlDatabase;

// Four weeks of trading through the demo modules: orders of every state (some without an order
// number), their deals from this and other terminals, and each day's statistics per account
// (one account unknown to the account list).
class CDemoTradeData
{
public:
    static bool fill(QSqlDatabase& db, QString* errorText);
};
