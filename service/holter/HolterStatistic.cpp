// The Holter statistics of a study: the counters of a recording's summary
// file (Statistic.xml, written by the Holter analysis outside the server)
// copied into the study's row of table holterstatistic.
#include "service/holter/HolterStatistic.h"

#include <array>
#include <string>
#include <string_view>

#include "core/unitMyException.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "platform/db/Db.h"

namespace q12 {

namespace {

// One counter: its group element, its value element and its column.
struct TStatisticField {
  // Compared with the names of the root's children. Unless exactGroup lists the group, the file's
  // name is upper-cased in its Latin letters first, so such an entry must have its Latin letters
  // in upper case here or it can never match.
  std::string_view group;
  // Compared byte for byte, case included, except in COMMONDATA, where the file's name is
  // upper-cased first. Latin and Cyrillic letters that look alike are different bytes, so an entry
  // has to be typed in the same alphabet as the element.
  std::string_view value;
  // Joined into the SQL text and also used as the parameter name, so it must be a plain identifier
  // valid in both places. It comes from the constant table, not from the XML file.
  std::string_view column;
};

// The 152 counters in the order of the table's columns.
constexpr std::array<TStatisticField, 152> kFields = {{
    {"COMMONDATA", "ECGLENGTH", "ecglength"},
    {"COMMONDATA", "ECGCOMPLEXCOUNT", "ecgcomplexcount"},
    {"ЧСС", "Тахи_1_общ_дл", "tahi_1_ob_dl"},
    {"ЧСС", "Тахи_2_общ_дл", "tahi_2_ob_dl"},
    {"ЧСС", "Тахи_3_общ_дл", "tahi_3_ob_dl"},
    {"ЧСС", "Тахи_4_общ_дл", "tahi_4_ob_dl"},
    {"ЧСС", "Бради_1_общ_дл", "bradi_1_ob_dl"},
    {"ЧСС", "Бради_2_общ_дл", "bradi_2_ob_dl"},
    {"ЧСС", "Бради_3_общ_дл", "bradi_3_ob_dl"},
    {"Ритм", "Не_определен_кол", "r_ne_opr_kol"},
    {"Ритм", "Не_определен_общ_дл", "r_ne_opr_ob_dl"},
    {"Ритм", "Синусовый_кол", "r_sin_kol"},
    {"Ритм", "Синусовый_общ_дл", "r_sin_ob_dl"},
    {"Ритм", "Предсердный_кол", "r_preds_kol"},
    {"Ритм", "Предсердный_общ_дл", "r_preds_ob_dl"},
    {"Ритм", "Предсердн.Q_кол", "r_preds_q_kol"},
    {"Ритм", "Предсердн.Q_общ_дл", "r_preds_q_ob_dl"},
    {"Ритм", "Фибр.предс._кол", "r_fibr_preds_kol"},
    {"Ритм", "Фибр.предс._общ_дл", "r_fibr_preds_ob_dl"},
    {"Ритм", "Миграция_кол", "r_migr_kol"},
    {"Ритм", "Миграция_общ_дл", "r_migr_ob_dl"},
    {"Ритм", "Надж.тахикардия_кол", "r_nadz_tah_kol"},
    {"Ритм", "Надж.тахикардия_общ_дл", "r_nadz_tah_ob_dl"},
    {"Ритм", "Син.тахикардия_кол", "r_sin_tah_kol"},
    {"Ритм", "Син.тахикардия_общ_дл", "r_sin_tah_ob_dl"},
    {"Ритм", "AV-ритм_кол", "r_av_ritm_kol"},
    {"Ритм", "AV-ритм_общ_дл", "r_av_ritm_ob_dl"},
    {"Ритм", "Желудочковый_кол", "r_zhel_kol"},
    {"Ритм", "Желудочковый_общ_дл", "r_zhel_ob_dl"},
    {"Ритм", "Навязанный_кол", "r_navyaz_kol"},
    {"Ритм", "Навязанный_общ_дл", "r_navyaz_ob_dl"},
    {"Ритм", "Надж.абер.тахик._кол", "r_nadz_aber_tah_kol"},
    {"Ритм", "Надж.абер.тахик._общ_дл", "r_nadz_aber_tah_ob_dl"},
    {"Ритм", "Синусовая_аритмия_кол", "r_sin_ar_kol"},
    {"Ритм", "Синусовая_аритмия_общ_дл", "r_sin_ar_ob_dl"},
    {"Ритм", "Навязанная_тахикардия_кол", "r_navyaz_tah_kol"},
    {"Ритм", "Навязанная_тахикардия_общ_дл", "r_navyaz_tah_ob_dl"},
    {"Ритм", "Трепет.предсердий_кол", "r_trep_preds_kol"},
    {"Ритм", "Трепет.предсердий_общ_дл", "r_trep_preds_ob_dl"},
    {"Ритм", "Предс.тахикардия_кол", "r_preds_tah_kol"},
    {"Ритм", "Предс.тахикардия_общ_дл", "r_preds_tah_ob_dl"},
    {"Ритм", "AV-блокада_3_степени_кол", "r_av_blok_3_step_kol"},
    {"Ритм", "AV-блокада_3_степени_общ_дл", "r_av_blok_3_step_ob_dl"},
    {"Ритм", "AV-диссоциация_кол", "r_av_dissoc_kol"},
    {"Ритм", "AV-диссоциация_общ_дл", "r_av_dissoc_ob_dl"},
    {"BlockadeAndPause", "не_определено", "bap_ne_opr"},
    {"BlockadeAndPause", "AV-блокада", "bap_av_blok"},
    {"BlockadeAndPause", "SA-блокада", "bap_sa_blok"},
    {"BlockadeAndPause", "Блокированная_НЭ", "bap_blok_ne"},
    {"BlockadeAndPause", "Остановка_синусового_узла", "bap_ost_sin_uzl"},
    {"BlockadeAndPause", "Отсутствует_стимул", "bap_ots_stim"},
    {"BlockadeAndPause", "Безответный_импульс", "bap_bezotv_imp"},
    {"BlockadeAndPause", "БлокадаQ", "bap_blok_q"},
    {"BlockadeAndPause", "Выраж_аритмии", "bap_vyr_ar"},
    {"BlockadeAndPause", "Постэкстрасистолические", "bap_post_extr"},
    {"BlockadeAndPause", "Посттахикардитические", "bap_post_tah"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма", "bap_p_na_fone_r"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Не_определен", "bap_p_na_fone_r_ne_opr"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Синусовый", "bap_p_na_fone_r_sin"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Предсердный", "bap_p_na_fone_r_preds"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Предсердн.Q", "bap_p_na_fone_r_preds_q"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Фибр.предс.", "bap_p_na_fone_r_fibr_preds"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Миграция", "bap_p_na_fone_r_migr"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Надж.тахикардия", "bap_p_na_fone_r_nadz_tah"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Син.тахикардия", "bap_p_na_fone_r_sin_tah"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_AV-ритм", "bap_p_na_fone_r_av_ritm"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Желудочковый", "bap_p_na_fone_r_zhel"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Навязанный", "bap_p_na_fone_r_navyaz"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Надж.абер.тахик.", "bap_p_na_fone_r_nadz_aber_tah"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Синусовая_аритмия", "bap_p_na_fone_r_sin_ar"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Навязанная_тахикардия", "bap_p_na_fone_r_navyaz_tah"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Трепет.предсердий", "bap_p_na_fone_r_trep_preds"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_Предс.тахикардия", "bap_p_na_fone_r_preds_tah"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_AV-блокада_3_степени", "bap_p_na_fone_r_av_blok_3_step"},
    {"BlockadeAndPause", "Паузы_на_фоне_ритма_AV-диссоциация", "bap_p_na_fone_r_av_dissoc"},
    {"BlockadeAndPause", "Замещающие_комплексы", "bap_zam_compl"},
    {"BlockadeAndPause", "Замещающие_наджелудочковые", "bap_zam_nadz"},
    {"BlockadeAndPause", "Замещающие_желудочковые", "bap_zam_zhel"},
    {"BlockadeAndPause", "не_определено_эпизод", "bap_ne_opr_epis"},
    {"BlockadeAndPause", "AV_блокада_эпизод", "bap_av_blok_epis"},
    {"BlockadeAndPause", "SA_блокада_эпизод", "bap_sa_blok_epis"},
    {"BlockadeAndPause", "Блокированная_НЭ_эпизод", "bap_blok_ne_epis"},
    {"BlockadeAndPause", "AV_диссоциация_эпизод", "bap_av_dissoc_epis"},
    {"BlockadeAndPause", "AV_блокада_2_степени_эпизод", "bap_av_blok_2_step_epis"},
    {"BlockadeAndPause", "AV_блокада_3_степени_эпизод", "bap_av_blok_3_step_epis"},
    {"BlockadeAndPause", "Отсутствует_стимул_эпизод", "bap_ots_stim_epis"},
    {"BlockadeAndPause", "БПВЛНПГ_эпизод", "bap_bpvlnpg_epis"},
    {"BlockadeAndPause", "БЗВЛНПГ_эпизод", "bap_bzvlnpg_epis"},
    {"Преход_наруш", "БЛН_общ_прод", "pn_bln_ob_dl"},
    {"Преход_наруш", "БПН_общ_прод", "pn_bpn_ob_dl"},
    {"Преход_наруш", "WPW_общ_прод", "pn_wpw_ob_dl"},
    {"Преход_наруш", "не_опред_общ_прод", "pn_ne_opr_ob_dl"},
    {"Преход_наруш", "Неспециф.ВЖБ_общ_прод", "pn_nespec_vzb_ob_dl"},
    {"Наджел_экстраст", "НЖ_общ_кол", "ne_nz_kol"},
    {"Наджел_экстраст", "НЖ_Одиночная", "ne_nz_odin"},
    {"Наджел_экстраст", "НЖ_Вставочная", "ne_nz_vstav"},
    {"Наджел_экстраст", "НЖ_Бигеминия", "ne_nz_bigem"},
    {"Наджел_экстраст", "НЖ_Тригеминия", "ne_nz_trigem"},
    {"Наджел_экстраст", "НЖ_Пара", "ne_nz_para"},
    {"Наджел_экстраст", "НЖ_Групповые", "ne_nz_group"},
    {"Наджел_экстраст", "НЖ_Пароксизм", "ne_nz_paroks"},
    {"Наджел_экстраст", "НЖ_НЭpЖЭ", "ne_nz_nerze"},
    {"Наджел_экстраст", "НЖ_SLS", "ne_nz_sls"},
    {"Наджел_экстраст", "НЖ_НЖpПС", "ne_nz_nzrps"},
    {"Наджел_экстраст", "НЖ_ЖЭpПС", "ne_nz_zerps"},
    {"Наджел_экстраст", "НЖ_Квадригеминия", "ne_nz_kvadr"},
    {"Наджел_экстраст", "НЖ_Аберрантные", "ne_nz_aber"},
    {"Жел_экстраст", "ЖЭ_общ_кол.", "ze_ze_kol"},
    {"Жел_экстраст", "ЖЭ_Одиночная", "ze_ze_odin"},
    {"Жел_экстраст", "ЖЭ_Вставочная", "ze_ze_vstav"},
    {"Жел_экстраст", "ЖЭ_Бигеминия", "ze_ze_bigem"},
    {"Жел_экстраст", "ЖЭ_Тригеминия", "ze_ze_trigem"},
    {"Жел_экстраст", "ЖЭ_Пара", "ze_ze_para"},
    {"Жел_экстраст", "ЖЭ_Групповые", "ze_ze_group"},
    {"Жел_экстраст", "ЖЭ_Пароксизм", "ze_ze_paroks"},
    {"Жел_экстраст", "ЖЭ_НЭpЖЭ", "ze_ze_nerze"},
    {"Жел_экстраст", "ЖЭ_SLS", "ze_ze_sls"},
    {"Жел_экстраст", "ЖЭ_НЖpПС", "ze_ze_nzrps"},
    {"Жел_экстраст", "ЖЭ_ЖЭpПС", "ze_ze_zerps"},
    {"Жел_экстраст", "ЖЭ_Квадригеминия", "ze_ze_kvadr"},
    {"Жел_экстраст", "ЖЭ_ранние", "ze_ze_rann"},
    {"Жел_экстраст", "Парасистолы", "ze_parasist"},
    {"Жел_экстраст", "ЖЭ_образов", "ze_ze_obraz"},
    {"ST", "Элевация_общ_длит_сек", "st_elev_ob_dl"},
    {"ST", "Депрессия_общ_длит_сек", "st_depr_ob_dl"},
    {"QT", "QT_увеличение_общ_длит_сек", "qt_qt_uv_ob_dl"},
    {"QT", "QTс_увеличение_общ_длит_сек", "qt_qtc_uv_ob_dl"},
    {"QT", "СП_увеличение_общ_длит_сек", "qt_sp_uv_ob_dl"},
    {"QT", "QTp80_укороч_общ_длит_сек", "qt_qtp80_uk_ob_dl"},
    {"QT", "QTp88_укороч_общ_длит_сек", "qt_qtp88_uk_ob_dl"},
    {"PQ", "PQ_увеличение_общ_длит_сек", "pq_pq_uv_ob_dl"},
    {"PQ", "PQ_укорочение_общ_длит_сек", "pq_pq_uk_ob_dl"},
    {"Вариабельность", "Циркадный_индекс", "v_ci"},
    {"Турбулентность", "FHRTAverData", "t_fhrt_aver_data"},
    {"Турбулентность", "Среднее_ТО", "t_sr_to"},
    {"Турбулентность", "Среднее_ТS", "t_sr_ts"},
    {"Турбулентность", "TO_и_TS_в_норме", "t_to_i_ts_v_norme"},
    {"Турбулентность", "TO_или_TS_за_пределами_нормы", "t_to_ili_ts_za_pred_normy"},
    {"Турбулентность", "TO_больше_0", "t_to_bol_0"},
    {"Турбулентность", "TS_меньше_2и5", "t_ts_men_2_i_5"},
    {"Турбулентность", "TO_и_TS_за_пределами_нормы", "t_to_i_ts_za_pred_normy"},
    {"Метки_плохого_самочувствия", "Количество_меток", "m_kol_m"},
    {"Скрининг", "Коррекция_лечения_не_требуется", "s_korr_lech_ne_treb"},
    {"Скрининг", "обратиться_к_врачу_не_срочно", "s_obr_k_vr_ne_sr"},
    {"Скрининг", "обратитесь_к_врачу_в_ближайшее_время", "s_obr_k_vr_v_bl_vrem"},
    {"Скрининг", "Срочно_обратиться_к_врачу", "s_sr_obr_k_vr"},
    {"Динамика", "Без_динамики", "d_bez_d"},
    {"Динамика", "Отмечаются_незначительные_улучшения", "d_otm_nezn_ul"},
    {"Динамика", "Отмечаются_улучшения", "d_otm_ul"},
    {"Динамика", "Отмечаются_незначительные_ухудшения", "d_otm_nezn_uh"},
    {"Динамика", "Отмечаются_ухудшения", "d_otm_uh"},
    {"Рекомендация", "ИНдекс_рекомендации", "r_ind_rekom"},
}};

// Groups matched exactly; the others after their Latin letters are upper-cased.
bool exactGroup(std::string_view g) { return g == "Ритм" || g == "BlockadeAndPause"; }

} // namespace

// Walks two levels of the file, groups and their values, and looks each pair up in kFields. The
// result is positional: Values[i] belongs to kFields[i], and addHolterStatistic relies on that
// when it binds the columns. Elements that match no entry are ignored, so the file may hold more
// than the table stores.
holter::THolterStatistic holter::loadHolterStatistic(std::string_view FName) {
  // A counter absent from the file keeps the value it has in this fresh object; nothing reports it
  // as missing.
  THolterStatistic st;
  // parsed owns the tree, so the node pointers below are valid until this function returns.
  plat::xml::ParseResult parsed = plat::xml::parseFile(plat::nativePath(FName));
  if (!parsed.doc)
    throw TMyException(ErrorKind::BadInput, "loadHolterStatistic", std::string(FName) + ": " + parsed.error);
  for (xmlNode* g = xmlDocGetRootElement(parsed.doc.get())->children; g; g = g->next) {
    // libxml2 also keeps blank text and comments between elements as nodes; they are passed over
    // here and in the inner loop.
    if (g->type != XML_ELEMENT_NODE) continue;
    // Both spellings are needed. "CommonData" matches through its upper-cased form, while
    // "BlockadeAndPause" has to be compared raw: upper-cased it would be "BLOCKADEANDPAUSE", which
    // differs from the table's entry.
    const std::string raw = reinterpret_cast<const char*>(g->name), upper = plat::upperAscii(raw);
    for (xmlNode* v = g->children; v; v = v->next) {
      if (v->type != XML_ELEMENT_NODE) continue;
      const std::string vname = reinterpret_cast<const char*>(v->name);
      // A plain scan of the table for each value element. It does not stop at a match, so two
      // entries with the same group and value would both receive the number.
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        const TStatisticField& field = kFields[i];
        // The group decides first, because value names can recur under different groups and mean
        // different columns.
        if ((exactGroup(field.group) ? raw : upper) != field.group) continue;
        // With this rule "EcgLength" is accepted inside COMMONDATA, whereas in the other groups a
        // difference of case makes the element unknown and it is skipped.
        if ((field.group == "COMMONDATA" ? plat::upperAscii(vname) : vname) != field.value) continue;
        // Read after both names have matched, so the text of an unknown element is not examined
        // and cannot cause a failure.
        const std::string text = plat::xml::textOf(v);
        // Decimal (blanks around allowed), never a hex form.
        const std::optional<std::int32_t> n = plat::tryDecimalInt(plat::trimBlanksView(text));
        // One bad counter rejects the whole file: " 12 " is read as 12, but "12.5" throws. The
        // message carries the file, the element and the text as it stood, blanks included.
        if (!n)
          throw TMyException(
              ErrorKind::BadInput, "loadHolterStatistic",
              std::string(FName) + ": " + std::string(field.value) + " '" + text + "' is not a valid integer value");
        // The index ties the number to its column: "Тахи_1_общ_дл" under "ЧСС" is entry 2 and
        // fills Values[2], later bound to tahi_1_ob_dl. If the element occurs twice, the later one
        // replaces the earlier.
        st.Values[i] = *n;
      }
    }
  }
  return st;
}

// Counts the study's rows, reads the file, then builds an update or an insert over the same
// columns and runs it in a second transaction. Calling it again for the same study overwrites the
// stored counters instead of adding another row.
void holter::addHolterStatistic(plat::db::Database& db, std::int32_t mID, std::string_view FName) {
  // Stays 0 if the query yields no row, which leads to the insert.
  std::int64_t rows = 0;
  {
    // The block ends this transaction before the file is read, so parsing does not hold it open.
    plat::db::Transaction tr(db, true);
    plat::db::Statement q(tr, "select count(*) from holterstatistic where study_id=:s");
    q.set("s", mID);
    if (q.fetch()) rows = q.row().asInt(0);
    q.close();
    tr.commit();
  }
  // Parsed before the writing transaction starts: an unreadable file or a bad number throws here,
  // and an existing row keeps its old counters.
  const THolterStatistic st = loadHolterStatistic(FName);
  std::string sql;
  // The update is selected by study_id alone, so if the study has several rows, all of them
  // receive the new values.
  if (rows > 0) {
    sql = "update holterstatistic set ";
    // Builds "ecglength=:ecglength, ecgcomplexcount=:ecgcomplexcount, ..." with no comma before
    // the first entry. Every column is assigned, so a counter missing from the new file does not
    // keep the number from an earlier load.
    for (std::size_t i = 0; i < kFields.size(); ++i)
      sql += (i ? ", " : "") + std::string(kFields[i].column) + "=:" + std::string(kFields[i].column);
    sql += " where study_id=:study_id";
  } else {
    // The two lists must grow in step, as the database pairs columns and values by position. Both
    // start with id and study_id, and the loop adds one name to each per entry.
    std::string columns = "id, study_id", values = ":id, :study_id";
    for (const TStatisticField& field : kFields) {
      columns += ", " + std::string(field.column);
      values += ", :" + std::string(field.column);
    }
    // Columns are named explicitly, so the insert does not depend on their physical order in the
    // table.
    sql = "insert into holterstatistic (" + columns + ") values (" + values + ")";
  }
  plat::db::Transaction tr(db);
  plat::db::Statement q(tr, sql);
  // Present in both statements under the same name: the row selector of the update and a stored
  // column of the insert.
  q.set("study_id", mID);
  // The :id parameter exists in the insert text alone, so it must not be set for the update. The
  // insert passes it as null and takes no number back.
  if (rows == 0) q.setNull("id");
  // Parameters are found by column name, so one loop serves both statements. kFields and Values
  // are read with the same index, and a new counter needs an entry in the table and room in
  // Values.
  for (std::size_t i = 0; i < kFields.size(); ++i) q.set(kFields[i].column, st.Values[i]);
  q.execute();
  // Reached when the execute has not thrown, so a failed statement is not committed.
  tr.commit();
}

} // namespace q12
