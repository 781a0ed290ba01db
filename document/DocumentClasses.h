#pragma once
// Enters the archived classes of the document model (document objects, lines, plugs,
// decorators, self-contained descriptions) and of module types and pin descriptions in a
// class registry. Start-up calls it for the global registry; registering twice is harmless.

class CClassRegistry;

void RegisterDocumentClasses(CClassRegistry& registry);
