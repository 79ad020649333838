// The mesh voxeliser (OpenVDB's meshToVolume) for the stock's and the
// polygon tools' level sets (internal/CsGrid.h).
//
// In the sanitizer build this file is compiled without the sanitizers and
// libFuzzer's coverage (CMakeLists.txt): it is OpenVDB's code instantiated
// for a tree of this library's own shape, which the grid library's explicit
// instantiations for its standard grids do not hold, and those run
// uninstrumented from the shared library.
#include <cstdint>
#include <type_traits>
#include <vector>

#include <openvdb/tools/MeshToVolume.h>

#include "cutsim/internal/CsGrid.h"

namespace {

// The mesh voxeliser builds its level set, and the working trees it derives
// from the level set's tree (distances, triangle indices, visit marks, band
// masks), in a tree whose upper internal node is 16 entries a side (2,048
// voxels) where the stock's is 32 (4,096). Every tree holds an upper node
// for each such block a box or soup touches, made and cleared whole (the
// stock's 270 KB, the voxeliser's 33 KB), and a small stock lying across the
// index origin touches eight of them: most of the time of voxelising a small
// box went into the working trees' upper nodes. The leaves and the nodes
// under the upper ones are of the same types in both trees, and tiles of
// the same sides, so the result moves into the stock's tree as it is.
using VoxeliserTree = openvdb::tree::Tree4<float, 4, 4, 3>::Type;
using VoxeliserGrid = openvdb::Grid<VoxeliserTree>;
using StockUpperNode = openvdb::FloatTree::RootNodeType::ChildNodeType;
using VoxeliserUpperNode = VoxeliserTree::RootNodeType::ChildNodeType;
using LowerNode = StockUpperNode::ChildNodeType;
static_assert(std::is_same_v<LowerNode, VoxeliserUpperNode::ChildNodeType>);
static_assert(VoxeliserUpperNode::DIM < StockUpperNode::DIM && StockUpperNode::DIM % VoxeliserUpperNode::DIM == 0);

// The upper node of the stock's tree that holds the block at xyz, made (of
// the background, inactive) when there is none.
StockUpperNode* UpperNodeAt(openvdb::FloatTree& tree, const openvdb::Coord& xyz) {
  StockUpperNode* node = tree.root().probeNode<StockUpperNode>(xyz);
  if (node == nullptr) {
    tree.root().addChild(new StockUpperNode(xyz & ~(StockUpperNode::DIM - 1), tree.background(), false));
    node = tree.root().probeNode<StockUpperNode>(xyz);
  }
  return node;
}

// The voxeliser's level set in the stock's tree, the built one emptied: its
// lower nodes (their leaves and tiles) moved over, its upper nodes' tiles
// copied, and a tile of its root (a block of 2,048 voxels all of one value)
// as the tiles of the stock's upper node that cover it. Tiles of the
// background, inactive, are the stock's tree's fill and are not copied.
openvdb::FloatGrid::Ptr IntoStockTree(VoxeliserGrid& built) {
  openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(built.background());
  grid->setTransform(built.transform().copy());
  grid->setGridClass(built.getGridClass());
  openvdb::FloatTree& to = grid->tree();
  const float fill = built.background();
  auto keep = [&](float value, bool active) { return active || !(value == fill); };
  constexpr openvdb::Int32 kLower = static_cast<openvdb::Int32>(LowerNode::DIM);
  constexpr openvdb::Int32 kUpper = static_cast<openvdb::Int32>(VoxeliserUpperNode::DIM);
  for (auto it = built.tree().root().cbeginChildAll(); it; ++it) {
    float value = fill;
    const VoxeliserUpperNode* upper = it.probeChild(value);
    if (upper != nullptr) {
      for (auto tile = upper->cbeginValueAll(); tile; ++tile) {
        if (keep(*tile, tile.isValueOn())) {
          UpperNodeAt(to, tile.getCoord())->addTile(2, tile.getCoord(), *tile, tile.isValueOn());
        }
      }
    } else if (keep(value, it.isValueOn())) {
      const openvdb::Coord o = it.getCoord();
      StockUpperNode* node = UpperNodeAt(to, o);
      for (openvdb::Int32 x = 0; x < kUpper; x += kLower)
        for (openvdb::Int32 y = 0; y < kUpper; y += kLower)
          for (openvdb::Int32 z = 0; z < kUpper; z += kLower) {
            node->addTile(2, o.offsetBy(x, y, z), value, it.isValueOn());
          }
    }
  }
  std::vector<LowerNode*> lowers;
  built.tree().stealNodes(lowers, fill, false);
  for (LowerNode* lower : lowers) UpperNodeAt(to, lower->origin())->addChild(lower);
  return grid;
}

}  // namespace

openvdb::FloatGrid::Ptr CsVoxeliseMesh(const openvdb::math::Transform& xform, const std::vector<openvdb::Vec3s>& points,
                                       const std::vector<openvdb::Vec3I>& triangles, float halfBand) {
  VoxeliserGrid::Ptr built = openvdb::tools::meshToLevelSet<VoxeliserGrid>(xform, points, triangles, halfBand);
  return IntoStockTree(*built);
}

openvdb::FloatGrid::Ptr CsVoxeliseBox(const openvdb::math::BBox<openvdb::Vec3d>& box,
                                      const openvdb::math::Transform& xform, float halfBand) {
  VoxeliserGrid::Ptr built = openvdb::tools::createLevelSetBox<VoxeliserGrid>(box, xform, halfBand);
  return IntoStockTree(*built);
}
