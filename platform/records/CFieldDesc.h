#pragma once

#include "records/IData.h"

#include <string>
#include <type_traits>
#include <vector>

namespace rkservice {

// How a field's value is kept and shown.
enum EFieldKind {
    FIELD_TEXT,   // text as it is
    FIELD_DATE,   // text "yyyyMMdd", shown "yyyy-MM-dd"
    FIELD_TIME,   // text "HHmmss", shown "HH:mm:ss"
    FIELD_INT,    // whole number
    FIELD_NUMBER, // number with `decimals` places
    FIELD_ENUM    // whole number shown by its name in `enumType` (TypeManager)
};

// One field of a record type: its id (the type's ITEM_ constant), the name the store keeps it
// under, its heading and how it is shown, with access to the value. The table's columns, the
// store's columns and the tests all read these, so they cannot drift apart.
struct ITSM_PLATFORM_EXPORT CFieldDesc
{
    int id;
    const char* name;    // ASCII, the store's column
    const char* heading; // UTF-8
    EFieldKind kind;
    int decimals;         // FIELD_NUMBER only
    const char* enumType; // FIELD_ENUM only
    bool stored;          // false: filled in by the client, not kept by the service

    // Text kinds read and write text, the others numbers (whole numbers are exact up to 2^53).
    // The accessors take a record of the field's type only (see is).
    bool (*is)(const IData&); // the record is of the type the field belongs to
    const std::string& (*text)(const IData&);
    double (*number)(const IData&);
    void (*setText)(IData&, const std::string&);
    void (*setNumber)(IData&, double);

    bool isText() const { return kind == FIELD_TEXT || kind == FIELD_DATE || kind == FIELD_TIME; }
    bool isNumber() const { return !isText(); }

    // The field of `fields` with this id, or null.
    static const CFieldDesc* find(const std::vector<CFieldDesc>& fields, int id);

    template <class T>
    struct Member;
    template <class R, class V>
    struct Member<V R::*>
    {
        using Record = R;
        using Value = V;
    };

    // The description of member M of a record type, e.g. field<&CDealDetail::m_dDealPrice>(...).
    template <auto M>
    static CFieldDesc field(int id, const char* name, const char* heading, EFieldKind kind, int decimals = 0,
                            const char* enumType = nullptr, bool stored = true)
    {
        using R = typename Member<decltype(M)>::Record;
        using V = typename Member<decltype(M)>::Value;
        CFieldDesc d{id, name, heading, kind, decimals, enumType, stored, nullptr, nullptr, nullptr, nullptr, nullptr};
        d.is = [](const IData& r) { return dynamic_cast<const R*>(&r) != nullptr; };
        if constexpr (std::is_same<V, std::string>::value) {
            d.text = [](const IData& r) -> const std::string& { return static_cast<const R&>(r).*M; };
            d.setText = [](IData& r, const std::string& v) { static_cast<R&>(r).*M = v; };
        } else {
            static_assert(std::is_arithmetic<V>::value, "a field is text or a number");
            d.number = [](const IData& r) { return double(static_cast<const R&>(r).*M); };
            d.setNumber = [](IData& r, double v) { static_cast<R&>(r).*M = V(v); };
        }
        return d;
    }
};

} // namespace rkservice
