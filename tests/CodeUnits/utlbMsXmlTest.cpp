/*
 * Checks that the MSXML creator classes build their objects by looking up a class id in the COM
 * class registry, and that CreateRemote accepts only an empty name or this machine's host name. A
 * registered class that lacks the requested interface and an unregistered class id fail with
 * different exceptions. The first test unregisters the plain writer class. It then registers it
 * again with a factory that builds the version 6 writer, so later tests in the process still find
 * a working registry.
 */
#include "TypeLibs/utlbMsXml.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace Vesk {
namespace {

// A class whose objects offer nothing but IInterface, under an id of its own.
constexpr TGUID cBareClass = TGUID::FromLiteral("{6A1E3C52-8E0B-4B8D-9C1F-3D2A7B5E9F10}");
// Differs from cBareClass only in its last digit and is never registered, so creating it must fail
// with the class-not-registered code.
constexpr TGUID cUnregisteredClass = TGUID::FromLiteral("{6A1E3C52-8E0B-4B8D-9C1F-3D2A7B5E9F11}");
class TBare : public TInterfacedObject {
  VESK_CLASS(TBare, TInterfacedObject)
};
void RegisterBare() {
  // The empty braces give no program id. The factory's object offers only IInterface, which is why
  // the cast to IXMLDOMDocument3 fails in the test below.
  RegisterComClass(cBareClass, {}, []() -> TComPtr<IInterface> { return MakeInterfaced<TBare, IInterface>(); });
}
void RegisterNothing() {}

TEST(MsXmlCreators, EveryCreatorMakesItsClassThroughTheRegistry) {
  EXPECT_TRUE(CoDOMDocument60::Create());
  EXPECT_TRUE(CoFreeThreadedDOMDocument60::Create());
  EXPECT_TRUE(CoXSLTemplate60::Create());
  EXPECT_TRUE(CoSAXXMLReader60::Create());
  EXPECT_TRUE(CoMXXMLWriter::Create());
  EXPECT_TRUE(CoMXXMLWriter60::Create());
  // Nothing is cached.
  EXPECT_NE(CoDOMDocument60::Create(), CoDOMDocument60::Create());
  // The creators go through the registry: what it holds for the class id is what they make.
  UnregisterComClass(MsXml::CLASS_MXXMLWriter);
  MsXml::RegisterMsXmlClasses();  // registers once per process: the writer stays unregistered
  EXPECT_THROW(CoMXXMLWriter::Create(), EOleSysError);
  EXPECT_TRUE(CoMXXMLWriter60::Create());
  // Puts the plain writer back as a factory for the version 6 writer, so creating the plain writer
  // works again for the rest of the process.
  RegisterComClass(MsXml::CLASS_MXXMLWriter, u"Msxml2.MXXMLWriter",
                   []() -> TComPtr<IInterface> { return CreateComObject(MsXml::CLASS_MXXMLWriter60); });
  EXPECT_TRUE(CoMXXMLWriter::Create());
}

TEST(MsXmlCreators, CreateRemoteIsLocalForThisMachineOnly) {
  char Host[256] = {};
  ASSERT_EQ(gethostname(Host, sizeof Host - 1), 0);
  std::string Upper = Host;
  // Uppercased so the test shows the host name is matched without regard to case.
  for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  EXPECT_TRUE(CoDOMDocument60::CreateRemote(u""));
  EXPECT_TRUE(CoSAXXMLReader60::CreateRemote(U(Upper)));
  try {
    CoDOMDocument60::CreateRemote(u"another-machine.example");
    FAIL() << "created on another machine";
  } catch (const EOleError& E) {
    EXPECT_EQ(E.Message(), u"DCOM not installed");
  }
}

TEST(MsXmlCreators, WrongInterfaceAndUnknownClass) {
  using TBareAsDocument = TComCreator<IXMLDOMDocument3, cBareClass, RegisterBare>;
  try {
    TBareAsDocument::Create();
    FAIL() << "no error";
  } catch (const EIntfCastError& E) {
    EXPECT_EQ(E.Message(), u"Interface not supported");
  }
  using TNobody = TComCreator<IXMLDOMDocument3, cUnregisteredClass, RegisterNothing>;
  try {
    TNobody::Create();
    FAIL() << "no error";
  } catch (const EOleSysError& E) {
    EXPECT_EQ(E.ErrorCode, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(E.Message(), u"Class not registered");
  }
}

}  // namespace
}  // namespace Vesk
