// Files of the measurement package: res.xml, the last expert conclusion
// document of a predecessor or base study, beside its data.bin.
#include <libxml/tree.h>

#include <optional>
#include <span>

#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "service/backend/Base.h"

namespace q12 {

namespace {

// The document that res.xml carries for a stored Decision value: the Data
// of the history's current item, or the value itself when it is no history
// or its item holds no Data; nullopt when a history cannot be parsed.
std::optional<Bytes> lastConclusionDocument(const Bytes& stored) {
  if (!DecisionHistory::isHistory(stored)) return stored;
  plat::xml::Doc history;
  try {
    history = DecisionHistory::readTolerant(stored);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  const std::string item = "ITEM" + std::to_string(DecisionHistory::edition(history.get()));
  Bytes document;
  bool found = false;
  for (xmlNode* c = xmlDocGetRootElement(history.get())->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || plat::xml::upperName(c) != item) continue;
    for (xmlNode* f = c->children; f; f = f->next) {
      if (f->type != XML_ELEMENT_NODE || plat::xml::upperName(f) != "DATA") continue;
      plat::base64DecodeAppend(plat::xml::textOf(f), document);
      found = true;
    }
  }
  return found ? document : stored;
}

} // namespace

void TFBase::CreatePredResXML(std::int32_t ID, const std::string& PathStr) {
  Bytes stored;
  {
    plat::db::Transaction tr(MainDatabase(), true);
    plat::db::Statement st(tr, "select Decision from study where id=:id");
    st.set("id", ID);
    if (st.fetch()) stored = st.row().asBytes(0);
    st.close();
    tr.commit();
  }
  if (stored.empty()) return;
  const std::optional<Bytes> document = lastConclusionDocument(stored);
  if (!document || document->empty()) return;
  plat::xml::Doc d = SystemXml::fromText("<?xml version='1.0' encoding='windows-1251'?> <ROOT></ROOT>");
  SystemXml::addBase64(xmlDocGetRootElement(d.get()), "Zakl", plat::base64Encode(std::span(*document), 76));
  const Bytes bytes = SystemXml::save(d.get());
  plat::writeFileAtomic(plat::includeTrailingSep(PathStr) + "res.xml",
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace q12
