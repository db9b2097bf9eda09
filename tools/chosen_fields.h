// The names of `decode --fields` over a whole run. They are compared with
// the envelopes' fields exactly; a name that an envelope lacks is shown
// empty there and said once: at the envelope, when another envelope has it,
// and otherwise at the end of the run, with the nearest name that the
// envelopes have, as a likely slip of the case or of white space:
//
//   rpjson decode: --fields names BATCH_NO, which no envelope has; did you mean batch_no?
//
// Head members ("@functionid") are in every envelope; a field name that is
// one's name without its '@' is hinted as that member.
#ifndef RPJSON_TOOLS_CHOSEN_FIELDS_H_
#define RPJSON_TOOLS_CHOSEN_FIELDS_H_

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "decode_output.h"
#include "shown_envelope.h"

namespace rpjson::tool {

class ChosenFields {
 public:
  // `names`: those of --fields, each once; none for a run without it.
  explicit ChosenFields(const std::vector<ChosenColumn>& names);

  // Takes the shown columns of one envelope, before its rows. Warns through
  // `output` of each name that the envelope lacks and another has, once per
  // name over the run.
  void take(const ShownEnvelope& envelope, Output* output);
  // At the end of the run: warns of each name that envelopes lacked and no
  // envelope had, with the nearest name that one had, if any is near.
  void finish(Output* output);

 private:
  struct Name {
    std::string text;       // the field's name
    std::string given;      // as --fields gives it (@@x for the field "@x")
    bool seen = false;      // an envelope has it
    bool warned = false;    // its warning is given
    std::string lacked_by;  // the first envelope without it, before one had it
  };
  std::vector<Name> names_;
  std::size_t columns_version_ = 0;  // of the last envelope taken
  // The envelopes' distinct field names in the order first seen, for the
  // hints; kept only while some name has not been seen, and bounded.
  std::vector<std::string> candidates_;
  std::set<std::string> candidate_set_;
};

// The name among `candidates` that `name` most likely meant: the first
// equal to it but for ASCII case and surrounding white space; else the
// first at the smallest edit distance (ASCII case aside) of 1 or 2, when
// that is less than half its length. "" when none is near.
std::string nearest_name(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace rpjson::tool

#endif  // RPJSON_TOOLS_CHOSEN_FIELDS_H_
