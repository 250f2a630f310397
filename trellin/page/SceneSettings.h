#pragma once
// The scene settings that the feed and NewsML pages keep on their "site" and "item" elements.
#include "Scene.h"

namespace tolmarch {
namespace trellin {
namespace pagexml {

// Scroll level, amount and delay when not 0, background when not empty, colours when set.
void WriteSceneSettings(IXMLDOMDocument* pDoc, IXMLDOMElement* pElement, CScene& scene);
// "titleview" always, one "filter" per group that holds filters (default, out, title).
void WriteSceneChildren(IXMLDOMDocument* pDoc, IXMLDOMElement* pElement, CScene& scene);
void ReadSceneSettings(IXMLDOMElement* pElement, CScene& scene);
void ReadSceneChildren(IXMLDOMElement* pElement, CScene& scene);

} // namespace pagexml
} // namespace trellin
} // namespace tolmarch
