// Two small requests beside the lists: the descriptive fields of one study
// with the first line of its conclusion, and the record of one expert's
// handling of an ECG in table expertstatistic.
#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "platform/RichText.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/backend/BaseStatistics.h"

namespace q12 {

namespace {

// The text of the first item of a conclusion item document (XML root with
// "Items" holding one element per item), or the first line of text of an
// expert's HTML page; one blank when the document is empty, has no item or
// its first item has no text. TMyException when an item document is not
// well-formed.
std::string firstItemText(const std::vector<std::uint8_t>& document, std::int32_t studyId) {
  if (document.empty()) return " ";
  if (ConclusionDocument::isHtml(document)) {
    // An expert's HTML page: its first line of text (all the runs of its
    // first paragraph).
    plat::rt::Document page;
    plat::rt::readHtml(ConclusionDocument::htmlText(document), page);
    const std::string first = plat::rt::firstParagraphText(page);
    return first.empty() ? " " : first;
  }
  const plat::xml::ParseResult p = plat::xml::parse(document.data(), document.size());
  if (!p.doc)
    throw TMyException(ErrorKind::Internal, "TFBase.GetMeasurementInfo",
                       "the conclusion of study " + std::to_string(studyId) + " does not read: " + p.error);
  const xmlNode* root = xmlDocGetRootElement(p.doc.get());
  for (const xmlNode* c = root ? root->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || plat::xml::upperName(c) != "ITEMS") continue;
    for (const xmlNode* item = c->children; item; item = item->next)
      if (item->type == XML_ELEMENT_NODE) {
        const std::string text = plat::xml::textOf(item);
        return text.empty() ? " " : text;
      }
  }
  return " ";
}

// Delphi's StrToDateTime in the process-wide format: a date
// ("dd.MM.yyyy"), optionally followed by a time "hh:nn[:ss[.zzz]]".
std::optional<plat::TDateTime> tryStrToDateTime(std::string_view text) {
  text = plat::trimSpacesView(text);
  if (text.empty()) return std::nullopt;
  const std::size_t blank = text.find(' ');
  const std::optional<plat::TDateTime> date = plat::tryStrToDate(text.substr(0, blank));
  if (!date) return std::nullopt;
  if (blank == std::string_view::npos) return date;
  std::string_view time = text.substr(blank + 1);
  int parts[4] = {0, 0, 0, 0};
  int n = 0;
  std::size_t i = 0;
  while (i < time.size() && n < 4) {
    const std::size_t from = i;
    while (i < time.size() && time[i] >= '0' && time[i] <= '9') ++i;
    if (i == from || i - from > 4) return std::nullopt;
    parts[n++] = std::stoi(std::string(time.substr(from, i - from)));
    if (i == time.size()) break;
    const char sep = time[i];
    if (!(sep == ':' && n < 3) && !(sep == '.' && n == 3)) return std::nullopt;
    ++i;
    if (i == time.size()) return std::nullopt;
  }
  if (i != time.size() || n < 2) return std::nullopt;
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 999) return std::nullopt;
  return *date + plat::encodeTime(parts[0], parts[1], parts[2], parts[3]);
}

} // namespace

void TFBase::GetMeasurementInfo(std::int32_t MeasurementID, std::int32_t Version, std::string& Text) {
  plat::db::Transaction tr(MainDatabase(), true);
  plat::db::Statement q(tr,
                        "select cito, takt, anam1, anam2, comment, comment_din, consulting from study where id = :id");
  q.set("id", MeasurementID);
  const bool found = q.fetch();
  const plat::db::Row row = found ? q.row() : plat::db::Row();
  q.close();
  tr.commit();
  if (!found)
    throw TMyException(ErrorKind::NotFound, "TFBase.GetMeasurementInfo",
                       "Исследование № " + std::to_string(MeasurementID) + " не найдено");
  const auto number = [&](std::string_view c) { return row.asInt(c); };
  const auto text = [&](std::string_view c) { return row.asText(c); };

  // The current conclusion document of the study (the newest edition of a
  // history, or the document stored without one).
  const std::string takt = firstItemText(Load_Decision(MeasurementID), MeasurementID);

  plat::xml::Doc doc(xmlNewDoc(plat::xml::X("1.0")));
  xmlNode* root = xmlNewNode(nullptr, plat::xml::X("ROOT"));
  xmlDocSetRootElement(doc.get(), root);
  stats::addChild(root, "Version", std::int64_t{Version});
  stats::addChild(root, "Cito", number("cito"));
  stats::addChild(root, "Taktika", number("takt"));
  stats::addChild(root, "TaktText", takt);
  stats::addChild(root, "Anam1", number("anam1"));
  stats::addChild(root, "Anam2", number("anam2"));
  stats::addChild(root, "Comment", text("comment"));
  stats::addChild(root, "Comment_din", text("comment_din"));
  Text = stats::answerText(doc.get());
}

void TFBase::AddExpertStat(std::string_view Text) {
  constexpr std::string_view source = "TFBase.AddExpertStat";
  const plat::xml::ParseResult p = plat::xml::parse(Text.data(), Text.size(), true);
  if (!p.doc) throw TMyException(ErrorKind::BadInput, std::string(source), p.error);
  std::int32_t ecgNumber = 0;
  std::string expertFio, pacientFio, expertGuid, deviceGuid;
  plat::TDateTime at = plat::now();
  const xmlNode* root = xmlDocGetRootElement(p.doc.get());
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = plat::xml::upperName(c);
    const std::string value = plat::xml::textOf(c);
    if (name == "ECGNUMBER") {
      const std::optional<std::int32_t> v = plat::tryStrToInt(value);
      if (!v)
        throw TMyException(ErrorKind::BadInput, std::string(source), "'" + value + "' is not a valid integer value");
      ecgNumber = *v;
    } else if (name == "EXPERT_FIO") {
      expertFio = value;
    } else if (name == "PACIENT_FIO") {
      pacientFio = value;
    } else if (name == "EXPERT_GUID") {
      expertGuid = value;
    } else if (name == "DEVICE_GUID") {
      deviceGuid = value;
    } else if (name == "DATETIME") {
      const std::optional<plat::TDateTime> v = tryStrToDateTime(value);
      if (!v)
        throw TMyException(ErrorKind::BadInput, std::string(source), "'" + value + "' is not a valid date and time");
      at = *v;
    }
  }
  plat::db::Transaction tr(MainDatabase());
  plat::db::Statement q(tr,
                        "insert into expertstatistic (\"DATETIME\", ecgnumber, pacient_fio, expert_guid, device_guid, "
                        "expert_fio) values (:dt, :ecgnumber, :pacient_fio, :expert_guid, :device_guid, :expert_fio)");
  q.setDays("dt", at);
  q.set("ecgnumber", ecgNumber);
  q.set("pacient_fio", pacientFio);
  q.set("expert_guid", expertGuid);
  q.set("device_guid", deviceGuid);
  q.set("expert_fio", expertFio);
  q.execute();
  tr.commit();
}

} // namespace q12
