#pragma once
// Archive classes of the module panel document objects that build their own widgets (the
// self-drawing bases, the slider, the list selector and the archive-only switch and button),
// registered with the document classes at start-up so that projects naming them load.

class CClassRegistry;

void RegisterPanelControlClasses(CClassRegistry& registry);
