// Keeps libSBML's serialisation of notes and annotations linear in their
// length.
#pragma once

#include <sbml/xml/XMLNode.h>

namespace kstr::sbml {

/// Splits every long text node of the tree that holds an '&' into
/// consecutive text nodes, each break made just before an '&' once a piece
/// has grown past a few hundred characters.  The text, read back, is the
/// same: libSBML writes consecutive text nodes one after the other, and a
/// break before an '&' never falls inside a reference.  libSBML looks
/// ahead from every '&' it writes to the end of its text node for the
/// entity that may start there, so one long node costs it the square of
/// its length; pieces bound that look-ahead.  Nodes without an '&', and
/// short ones, are left as they are; so is a node one of whose children
/// libSBML refuses to take back.
void splitLongTexts(LIBSBML_CPP_NAMESPACE::XMLNode& node);

}  // namespace kstr::sbml
