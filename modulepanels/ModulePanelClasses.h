#pragma once
// Archive classes of the module panel document objects, registered with the document classes
// at start-up so that projects naming them load.

class CClassRegistry;

void RegisterModulePanelClasses(CClassRegistry& registry);
