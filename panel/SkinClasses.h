#pragma once
// The archive classes of skins, registered at start-up so that projects carrying skins load,
// and the reader of a project's skins block (handed to the document loader).

class CArchive;
class CClassRegistry;

void RegisterSkinClasses(CClassRegistry& registry);
void ReadProjectSkins(CArchive& ar);
