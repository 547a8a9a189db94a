// The SQL editor alone on a page, for bench/editor_typing.mjs: its draft lives in
// React state as the console keeps it, with nothing else on the page.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { SqlEditor } from '../../src/sql/editor/SqlEditor';
import '../../src/styles.css';

function EditorAlone() {
  const [draft, setDraft] = useState('');
  return <SqlEditor value={draft} onChange={setDraft} />;
}

createRoot(document.getElementById('root')!).render(<EditorAlone />);
