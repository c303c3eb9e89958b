/*
 * Scalar checks that compare a node's tag with the short tag constants.
 */
#include "yaml/node.hpp"

#include "yaml/resolve.hpp"

namespace stacksew::yaml {

bool Node::QuotedOrStr() const { return kind_ == NodeKind::Scalar && HasTag(kStrTag); }

bool Document::IsNull(NodeId id) const {
    // Deref first, so an alias to a null scalar is itself null.
    const Node& n = at(Deref(id));
    return n.kind() == NodeKind::Scalar && n.HasTag(kNullTag);
}

}  // namespace stacksew::yaml
