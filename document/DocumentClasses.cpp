/*
 * Enters the module-type archive classes first, then the document model's own in a single Register
 * call. Every class name that DocumentRecordWriters.cpp puts in an object header has its entry in
 * this list, so a record class added there needs one here too.
 */
#include "document/DocumentClasses.h"

#include "document/CDocOb.h"
#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"
#include "document/CPlugIO4.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/PlugDescriptionSelfContained.h"
#include "registry/ModuleFactory.h"

void RegisterDocumentClasses(CClassRegistry& registry) {
    RegisterModuleArchiveClasses(registry);
    registry.Register({
        TL_RUNTIME_CLASS(CDocOb),
        TL_RUNTIME_CLASS(CLine2),
        TL_RUNTIME_CLASS(PlugDescriptionDecorator),
        TL_RUNTIME_CLASS(Plug_decorator_namable),
        TL_RUNTIME_CLASS(Plug_decorator_sdk2),
        TL_RUNTIME_CLASS(Plug_decorator_default),
        TL_RUNTIME_CLASS(Plug_decorator_autoduplicate),
        TL_RUNTIME_CLASS(PlugDescriptionSelfContained),
        TL_RUNTIME_CLASS(CPlug4),
        TL_RUNTIME_CLASS(CPlugIO4),
        TL_RUNTIME_CLASS(CPlugSdk2Dynamic),
        TL_RUNTIME_CLASS(CPlug2),
    });
}
