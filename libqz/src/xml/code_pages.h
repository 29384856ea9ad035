#pragma once

namespace QZ::Xml {

/// The name by which libxml2 is asked for a Windows code page; null for an unknown one.
const char* encodingNameOf(int codePage);

}  // namespace QZ::Xml
