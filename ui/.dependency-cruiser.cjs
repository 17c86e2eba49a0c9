// The layers of ui/src, bottom to top. A file may import its own layer and those below it, never
// one above: `npx depcruise src` (run by scripts/test.sh) fails on an upward import. The README's
// "How the code is laid out" tells the same order in words.
const layers = [
  // The page's side of the host: the bridge to its commands and device channels (inside the host or
  // through the development server), the log, and the printer's answer shared by the sale engine
  // and the drivers.
  { name: "host", path: "^src/host/" },
  // Data layer, catalogue, pricing, sale engine, staff, till, seeding.
  { name: "core", path: "^src/core/" },
  // Transports, drivers, receipt layout, payment adapters, simulators.
  { name: "devices", path: "^src/devices/" },
  // Refunds, back office, documents, support client, customer display publisher and channel; their
  // React components belong to the screens.
  { name: "services", path: "^src/(backoffice|cfd|documents|refund|support)/", pathNot: "\\.tsx$" },
  // The lane controller and its published state.
  { name: "lane", path: "^src/lane/" },
  // The cashier screens, and the workspaces and displays of the subsystems (their *.tsx files).
  { name: "screens", path: "^src/screens/|^src/(backoffice|cfd|documents|refund|support)/.+\\.tsx$" },
  // The two pages' entries and the composition root: the only code that wires the layers together.
  { name: "boot", path: "^src/boot/" },
];

// A test is imported by nothing, so it may reach above its folder's layer: the display's reader is
// checked against what the lane sends, and a panel's texts without drawing the panel.
const TESTS = "\\.test\\.tsx?$";

// A file outside every layer would let any layer reach any other through it.
const IN_A_LAYER = layers.map((layer) => layer.path);
const IN_NO_LAYER = { path: "^src/", pathNot: IN_A_LAYER };

const forbidden = [
  {
    name: "file-in-no-layer",
    comment: "every file of src/ belongs to one layer: move it into the folder of the layer it serves, or name its folder in the layers above",
    severity: "error",
    from: { ...IN_NO_LAYER, pathNot: [...IN_A_LAYER, TESTS] },
    to: {},
  },
  {
    name: "import-of-file-in-no-layer",
    comment: "every file of src/ belongs to one layer: move it into the folder of the layer it serves, or name its folder in the layers above",
    severity: "error",
    from: {},
    to: IN_NO_LAYER,
  },
  {
    name: "unused-file-in-no-layer",
    comment: "a file of src/ that belongs to no layer and that nothing imports: remove it, or move it into its layer's folder",
    severity: "error",
    from: { ...IN_NO_LAYER, orphan: true, pathNot: [...IN_A_LAYER, TESTS] },
    to: {},
  },
  {
    name: "not-to-unresolvable",
    comment: "an import that cannot be resolved cannot be checked against the layers: fix its path",
    severity: "error",
    from: {},
    to: { couldNotResolve: true },
  },
  {
    name: "no-circular",
    comment: "two modules that import each other cannot be read, or changed, one at a time: move the shared part into a file of its own",
    severity: "error",
    from: {},
    to: { circular: true },
  },
];
layers.forEach((lower, i) => {
  for (const higher of layers.slice(i + 1)) {
    forbidden.push({
      name: `${lower.name}-imports-${higher.name}`,
      comment: `${lower.name} sits below ${higher.name}: move the shared part down, or hand it in from the boot`,
      severity: "error",
      from: { path: lower.path, pathNot: [TESTS, ...(lower.pathNot ? [lower.pathNot] : [])] },
      to: { path: higher.path, ...(higher.pathNot && { pathNot: higher.pathNot }) },
    });
  }
});

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden,
  options: {
    // Packages are read but not followed; an import that leads nowhere stays in the graph so that
    // the rule against unresolvable imports sees it (includeOnly would drop it silently).
    doNotFollow: { path: "node_modules" },
    // Type-only imports tie layers together as much as the others do.
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
  },
};
