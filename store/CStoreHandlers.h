#pragma once

class IStoreHandler;

// The handlers of every data type the store serves.
class CStoreHandlers
{
public:
    // The handler of dataType; null for a type the store does not serve.
    static const IStoreHandler* find(int dataType);
};
