// Mail messages from bytes: the bytes load as a message's MIME text, the message is saved, and the text
// it wrote loads again. What must hold: no exception leaves (bad text is read as far as it goes), a
// loaded message saves (or is refused for a header that cannot be folded under the line limit), what
// was saved loads with the same number of parts, attachment files are made only in the run's own
// directory and go with their message, and no object outlives the run. The directory is removed when
// the process ends.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/Objects.h"
#include "Platform/Mail/Mail.h"

using namespace Vesk;

namespace {

// A private directory for the attachment files of every run.
const std::string& AttachmentDirectory() {
  // Never destroyed: the handler at the process's end still needs it.
  static const std::string& Dir = *new std::string([] {
    std::string T = (std::filesystem::temp_directory_path() / "morvane-fuzz-mime-XXXXXX").string();
    MORVANE_FUZZ_REQUIRE(::mkdtemp(T.data()) != nullptr);
    // The directory goes with the process.
    std::atexit([] {
      std::error_code Error;
      std::filesystem::remove_all(AttachmentDirectory(), Error);
    });
    return T;
  }());
  return Dir;
}

bool DirectoryIsEmpty(const std::string& Dir) {
  return std::filesystem::is_empty(Dir);
}

int32_t LoadAndCount(TIdMessage& Msg, const void* Data, std::size_t Size) {
  auto In = New<TMemoryStream>();
  if (Size > 0) In->WriteBuffer(Data, static_cast<int64_t>(Size));
  In->SetPosition(0);
  Msg.LoadFromStream(In.get(), false);
  return Msg.MessageParts()->Count();
}

// The objects the process makes once and keeps (shared encodings, the encoder descriptions).
void MakeSharedObjects() {
  static const bool Made = [] {
    for (TEncoding* E : {TEncoding::ANSI(), TEncoding::ASCII(), TEncoding::Unicode(), TEncoding::BigEndianUnicode(),
                         TEncoding::UTF7(), TEncoding::UTF8(), TEncoding::Default()})
      MORVANE_FUZZ_REQUIRE(E != nullptr);
    return TIdMessageEncoderInfo::Find(u"MIME") != nullptr;
  }();
  MORVANE_FUZZ_REQUIRE(Made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  MakeSharedObjects();
  const std::size_t LiveBefore = TObject::LiveObjectCount();
  const UnicodeString Dir = U(AttachmentDirectory());
  {
    auto Msg = New<TIdMessage>();
    Msg->SetAttachmentTempDirectory(Dir);
    const int32_t Parts = LoadAndCount(*Msg, Data, Size);
    auto Out = New<TMemoryStream>();
    bool Refused = false;
    try {
      Msg->SaveToStream(Out.get(), false);
    } catch (const EIdMessageException&) {
      // A header that no folding brings under the line limit is refused, never written.
      Refused = true;
    }
    if (!Refused) {
      auto Again = New<TIdMessage>();
      Again->SetAttachmentTempDirectory(Dir);
      const int32_t PartsAgain = LoadAndCount(*Again, Out->Memory(), static_cast<std::size_t>(Out->Size()));
      // A body that became a text part of its own on saving adds one.
      MORVANE_FUZZ_REQUIRE(PartsAgain == Parts || (Parts > 0 && PartsAgain == Parts + 1));
    }
  }
  MORVANE_FUZZ_REQUIRE(DirectoryIsEmpty(AttachmentDirectory()));
  MORVANE_FUZZ_REQUIRE(TObject::LiveObjectCount() == LiveBefore);
  return 0;
}
