#pragma once
// Links the engine's module base to the document side: the display name of a module's
// document object (messages name the module as the user named it), the document object's
// refresh-pending byte ("refr" messages), and the names of pin descriptions (finding a
// module's plug by name, which the container build uses to join the patch automator's plugs).
//
// The engine does not know the document classes, so the application installs these links at
// start-up, once, before any graph is built (GUI thread). Installing again changes nothing.

void InstallModuleBaseServices();
