/*
 * Keeps shared objects as function-local statics, so that each is built once, even when several
 * threads ask first at the same moment. MakeStaticDefaults calls each accessor just for that
 * effect and drops the result.
 */
#include "document/StaticDefaults.h"

#include <string>

#include "document/values/MetaData.h"
#include "document/values/MpBlob.h"
#include "document/values/variable.h"
#include "registry/InterfaceObject.h"

const std::array<xml_entity, 5>& GetXmlEntityTable() {
    static const std::array<xml_entity, 5> table{{
        {u'&', u"&amp;", 5},
        {u'"', u"&quot;", 6},
        {u'\'', u"&apos;", 6},
        {u'<', u"&lt;", 4},
        {u'>', u"&gt;", 4},
    }};
    return table;
}

const InterfaceObject& GetFallbackPinDescription() {
    // The bound member would be a float; the description does not keep its type.
    static const InterfaceObject fallback(nullptr, DT_FLOAT, u"?", DR_IN, DT_AUDIO, u"", u"-1", 0, u"",
                                          nullptr);
    return fallback;
}

std::recursive_mutex& GetOlderPluginLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& GetHostedVstLock() {
    static std::recursive_mutex lock;
    return lock;
}

void MakeStaticDefaults() {
    // Each pair of value type and metadata is a template instance with its own object, so float
    // with a range and plain float need separate calls.
    variable_dummy<bool, MetaData_none>::Instance();
    variable_dummy<int32_t, MetaData_none>::Instance();
    variable_dummy<std::u16string, MetaData_none>::Instance();
    variable_dummy<std::u16string, MetaData_filename>::Instance();
    variable_dummy<float, MetaData_ranged<float>>::Instance();
    variable_dummy<int16_t, MetaData_enum>::Instance();
    variable_dummy<float, MetaData_none>::Instance();
    variable_dummy<int16_t, MetaData_none>::Instance();
    variable_dummy<double, MetaData_none>::Instance();
    variable_dummy<MpBlob, MetaData_none>::Instance();
    // An object already used before this point keeps its earlier place in the order.
    GetOlderPluginLock();
    GetFallbackPinDescription();
    GetHostedVstLock();
    GetXmlEntityTable();
}
