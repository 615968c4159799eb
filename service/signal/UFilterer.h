// Unit UFilterer: the ECG noise filter TFilterer, which removes 50-Hz mains
// interference from a multi-lead ECG of 16-bit samples (250, 500 or 1000
// samples per second, at most 60,000 per lead). One object serves one
// recording:
//
//   TFilterer f;  f.LeadsCount = .., f.LenghtECGSec = .., f.Frequency = ..,
//   f.Strok = lead count;  f.setSource(signal);  f.setEGCType(1, 0, false);
//   f.filterData();  leads = f.getFilteredData();
//
// It works on a 250-Hz copy of every lead for the QRS search and on the
// 500-Hz (or 250-Hz) signal for the subtraction: outside the QRS complexes
// the result is a one-mains-period moving average, which cancels the
// interference; inside a complex the interference is estimated per phase of
// the mains period from the periods before and after the complex and taken
// from the raw samples. Paced recordings subtract a running estimate along
// the whole lead instead. 1000-Hz input is filtered at 500 Hz and the
// interference removed there is taken from the input at its own positions.
//
// When the recording cannot be filtered (a lead layout without leads, a
// pacemaker the caller asked to leave alone, no usable QRS complexes),
// filterData reports it and the output is the source unchanged.
//
// The object holds a few megabytes of tables: create it on the heap. It is
// not reentrant; one filterData runs at a time per object.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Glob.h"
#include "platform/Checked.h"

namespace q12 {

// The source signal: 12 leads of 60,000 samples, both 1-based.
using TTestECG = tarr;

class TFilterer {
public:
  TFilterer();
  ~TFilterer();
  TFilterer(const TFilterer&) = delete;
  TFilterer& operator=(const TFilterer&) = delete;

  // Set by the caller before setSource.
  std::int16_t ishkd1 = 0, ishkd2 = 0;  // ECG kind codes; 21 marks a paced recording
  std::int32_t LeadsCount = 0;          // leads 1..LeadsCount of Data (at most 12)
  std::int32_t LenghtECGSec = 0;        // seconds
  std::int32_t Frequency = 0;           // 250, 500 or 1000 per second
  std::int32_t Strok = 0;               // rows of the lead layout (the lead count)
  TTestECG Data{};

  // Copies the source and prepares the work signals of leads 1..LeadsCount.
  // std::invalid_argument for a lead count outside 1..12, a rate other than
  // 250, 500 or 1000, no seconds, or more than 60,000 samples per lead.
  void setSource(const TTestECG& source);
  // ECG type 0..5 (another value counts as 0; it chooses the lead layout),
  // pacemaker code and flag. With the flag set, a paced recording is left
  // as it is.
  void setEGCType(std::int32_t srcType, std::int32_t srcIwr, bool srcPeism);
  // Runs the filter; true when the output is the filtered signal, false when
  // nothing was filtered (the output is then the source; see Reason).
  bool filterData();
  bool Filtered() const { return filtered_; }
  // Why nothing was filtered (empty after a filtering).
  const std::string& Reason() const { return reason_; }
  // Per lead 1..LeadsCount, the LenghtECGSec x Frequency output samples.
  std::vector<std::vector<std::int16_t>> getFilteredData() const;
  // What the QRS search of a column (1..3) of the layout found: cardiac
  // cycles and pacemaker spikes.
  std::int32_t CycleCount(int column) const { return Cikl[column]; }
  std::int32_t SpikeCount(int column) const { return Npe_[column]; }

private:
  // A work signal, indexed from 0 (index k holds sample k + 1); every access
  // is range-checked.
  class Signal {
  public:
    void allocate(std::size_t n) { v_.assign(n, 0); }
    std::int16_t& operator[](long i) { return v_[checked(i)]; }
    std::int16_t operator[](long i) const { return v_[checked(i)]; }
    std::size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }

  private:
    std::size_t checked(long i) const {
      if (i < 0 || static_cast<std::size_t>(i) >= v_.size())
        plat::throwRangeError(i, 0, static_cast<long long>(v_.size()) - 1);
      return static_cast<std::size_t>(i);
    }
    std::vector<std::int16_t> v_;
  };
  using Leads = plat::Arr<Signal, 1, 12>;
  using CycleTable = plat::Arr2<std::int16_t, 1, 12, 0, 1200>;
  using WorkRow = plat::Arr<std::int32_t, 1, 76500>;

  // Pipeline (UFilterer.cpp).
  void set_otv();
  void set0();
  void filter();
  void handBackSource(const std::string& why);
  void decimate1000();
  void decimate500(int n, bool paced);
  int lead(int column, int row) const { return NOtv[(column - 1) * Strok + row]; }

  // QRS search (UFiltererQRS.cpp).
  void Rasp_QRS(int istl);
  void findSpikes(int istl);
  // A pacemaker spike of one lead: its first and last sample, its height
  // and its first step.
  struct Spike {
    long na, ko, Hpe, Dpe;
  };
  long noiseLevel(const Signal& x) const;
  void leadSpikes(const Signal& x, std::vector<Spike>& list) const;
  bool spikeAt(const Signal& x, long i, long g, long P, long Sum, long& i1, long& i2, long& H) const;
  void columnSpikes(int istl, const std::vector<std::vector<Spike>>& spikes);
  // The cycle search of a column: per lead a learning pass, the lead's
  // statistics and the main pass of the complex finder; the leads by
  // strength; the column's cycles from the two guide leads, confirmed by
  // enough leads; and, in layouts of more rows, missed beats inserted and
  // every lead's complexes matched to the cycles.
  void Per_RS(int istl);
  void clearColumn(const std::vector<int>& leads);
  void searchLead(int n);
  void oneRowStatistics(int n, int learned);
  void orderLeadsByStrength(int istl, const std::vector<int>& leads);
  int usableLeads(int istl) const;
  std::pair<int, int> guideLeads(int istl, int usable) const;
  void mergeColumnCycles(int istl, const std::vector<int>& leads, int g1, int g2);
  std::vector<long> columnIntervals(int istl);
  void insertMissedBeats(int istl, const std::vector<int>& leads, int g1, const std::vector<long>& RRcol);
  void removeUnmatchedComplexes(const std::vector<int>& leads);
  void fillMissingComplexes(int istl, const std::vector<int>& leads);
  // The complex finder of lead n in the work row PT (mode 1 the learning
  // pass, 0 the main pass, 2 the re-search of one cycle from position I,
  // after the lead's complex j, stored as complex ci of column cycle ci0);
  // the number of the last complex stored (the j given when none was): in
  // modes 0 and 1 the lead's complex count.
  int Perepad(std::uint8_t mode, int n, int I = 0, int j = 0, int ci = 0, int ci0 = 0);
  class ComplexFinder;
  void fillWorkRow(int n);
  void clearComplex(int n, int k);
  void moveComplex(int n, int from, int to);
  int matchPosition(int n, int k) const;
  int confirmPosition(int n, int k) const;

  // Mains-interference subtraction (UFiltererMains.cpp).
  void Fsin500_Predv(int n);
  void Fsin250_Predv(int n);
  void Fsin_500(int istl);
  void Fsin_250(int istl);
  void pacedRing(int n, int istl);
  std::pair<long, long> cycleSpan(int istl, int ci) const;
  void cycles500(int n, int istl);
  void cycles250(int n, int istl);

  // Layout and sizes.
  std::int32_t stolb = 0;   // columns of the layout
  std::int32_t strm = 0;    // lead count the layout was made for
  std::int32_t Tm0 = 0;     // samples per lead at 250 Hz
  std::int32_t tmw = 0;     // samples per lead at the working rate Fr
  std::int32_t ecgType = 0;
  std::int32_t iwr = 0;     // 1 = paced (after the pacemaker decision)
  plat::Arr<std::int32_t, 1, 12> NOtv{};  // leads column after column
  std::int32_t str_3 = 0, str_11 = 0;     // confirmations and guide leads of the QRS search
  std::int32_t t2500 = 0, t2700 = 0;
  long double ktime = 0;    // recording length relative to 2,500 samples
  std::int32_t Patol = 0;   // 1 = the recording is not usable
  bool Peismek = false;
  std::int32_t Fr = 0;      // working rate
  std::int32_t tm0i = 0;    // samples per lead at the input rate
  std::int32_t strok_r = 0;

  // Work signals of leads 1..LeadsCount (rates as named in the .cpp).
  Leads T, Tf, Ti5, Ti1000, Ti, Ts, TFilt;

  // Per-lead QRS search results and statistics.
  plat::Arr<std::int16_t, 1, 12> Cin{}, Dw0{}, Hr0{}, Hs0{};
  plat::Arr<std::int32_t, 1, 12> Dmin{};
  CycleTable QN{}, ST{}, R{}, W1{}, S0{}, Qs1{}, HR1{}, HS1{}, Pci{};
  plat::Arr<std::int32_t, 0, 1200> R_{}, shum1{}, RRci{};
  plat::Arr<std::int16_t, 1, 3> Cikl{};
  plat::Arr2<std::uint8_t, 1, 3, 1, 12> ms_{};
  std::int32_t Tmd = 0;
  WorkRow PT{};
  WorkRow MT{};
  std::int16_t RR = 0, iRR = 0, rr_p = 0, rr0 = 0, R_R = 0;

  // Pacemaker spikes per column (first and last 250-Hz sample) and the
  // interference measure per lead.
  plat::Arr<std::int16_t, 1, 3> Npe_{};
  plat::Arr2<std::int16_t, 1, 3, 1, 1200> na_iwr{}, ko_iwr{};
  plat::Arr<std::int32_t, 1, 12> S_sin{};

  bool filtered_ = false;
  std::string reason_;
};

} // namespace q12
