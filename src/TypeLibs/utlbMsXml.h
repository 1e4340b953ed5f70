// The MSXML 6 type library: its interfaces, as the XML document layer declares them, and one creator
// class per COM class. Creators are the system's one way to make these objects: each makes sure the
// layer's classes are registered, creates through the class registry and hands out the class's default
// interface.
#pragma once

#include "TypeLibs/utlbComCreators.h"
#include "Platform/Xml/MsXml.h"

namespace Vesk {

using MsXml::DOMNodeType;
using MsXml::IMXWriter;
using MsXml::ISAXXMLReader;
using MsXml::IXMLDOMAttribute;
using MsXml::IXMLDOMCDATASection;
using MsXml::IXMLDOMCharacterData;
using MsXml::IXMLDOMComment;
using MsXml::IXMLDOMDocument;
using MsXml::IXMLDOMDocument2;
using MsXml::IXMLDOMDocument3;
using MsXml::IXMLDOMDocumentFragment;
using MsXml::IXMLDOMDocumentType;
using MsXml::IXMLDOMElement;
using MsXml::IXMLDOMEntity;
using MsXml::IXMLDOMEntityReference;
using MsXml::IXMLDOMNamedNodeMap;
using MsXml::IXMLDOMNode;
using MsXml::IXMLDOMNodeList;
using MsXml::IXMLDOMNotation;
using MsXml::IXMLDOMParseError;
using MsXml::IXMLDOMProcessingInstruction;
using MsXml::IXMLDOMText;
using MsXml::IXSLProcessor;
using MsXml::IXSLTemplate;
using MsXml::ISAXDTDHandler;
using MsXml::ISAXEntityResolver;
// The reader's content handler and attributes keep their namespace: the program-file reader of the Xml
// folder has interfaces of the same names.

class CoDOMDocument60
    : public TComCreator<IXMLDOMDocument3, MsXml::CLASS_DOMDocument60, MsXml::RegisterMsXmlClasses> {
  VESK_CLASS(CoDOMDocument60, TObject)
};
class CoFreeThreadedDOMDocument60
    : public TComCreator<IXMLDOMDocument3, MsXml::CLASS_FreeThreadedDOMDocument60,
                         MsXml::RegisterMsXmlClasses> {
  VESK_CLASS(CoFreeThreadedDOMDocument60, TObject)
};
class CoXSLTemplate60
    : public TComCreator<IXSLTemplate, MsXml::CLASS_XSLTemplate60, MsXml::RegisterMsXmlClasses> {
  VESK_CLASS(CoXSLTemplate60, TObject)
};
class CoSAXXMLReader60
    : public TComCreator<ISAXXMLReader, MsXml::CLASS_SAXXMLReader60, MsXml::RegisterMsXmlClasses> {
  VESK_CLASS(CoSAXXMLReader60, TObject)
};
class CoMXXMLWriter : public TComCreator<IMXWriter, MsXml::CLASS_MXXMLWriter, MsXml::RegisterMsXmlClasses> {
  VESK_CLASS(CoMXXMLWriter, TObject)
};
class CoMXXMLWriter60
    : public TComCreator<IMXWriter, MsXml::CLASS_MXXMLWriter60, MsXml::RegisterMsXmlClasses> {
  VESK_CLASS(CoMXXMLWriter60, TObject)
};

}  // namespace Vesk
