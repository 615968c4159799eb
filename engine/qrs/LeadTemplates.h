// QRS template selection of the leads of one lead group.
#pragma once

namespace q12e {

// For every lead of group g: the template QRS complex, the most typical of
// the lead's narrower complexes among the normal cycles with a regular
// rhythm on both sides, and its measures as the lead's template
// (TemplateQrsWidth, TemplateRWidth, TemplateSWidth and, in the cells the
// R-vertex search filled first, TemplateSwing = LeadSwing2, TemplateRHeight
// = LeadRHeight3, TemplateSDepth = LeadSDepth3; -32000 in the height and the
// depth = no template); the candidate cycles, widest first, in
// CandidateCycles and their number in QrsCount. Then the representative
// template QRS width of the group, GroupQrsWidth (and / 250 in
// GroupQrsWidthScaled; 0 = none). In a single-lead group a template that
// differs from the previous one gives the held-out cycles (CycleMark 4) back
// (mark 0).
void SelectLeadTemplates(int group);

} // namespace q12e
