// The object explorer and the pieces model pages share for their objects.
export { DatabaseTree } from './DatabaseTree';
export { SchemaViewer } from './SchemaViewer';
export { TreeMenu, type TreeMenuItem } from './TreeMenu';
export { ActionMenu, menuPointFor } from './ActionMenu';
export { ObjectTabs, type ObjectTab } from './ObjectTabs';
export { useEngineObjectList, objectListGate, type EngineObjectState, type ObjectModel } from './EngineObjectList';
